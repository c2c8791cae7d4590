// The arithmetic of the progress dialogs, kept free of widgets: bar scaling, clock texts, size
// texts and remaining-time estimates. The time comes from a process-wide clock that tests replace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace progress {

// Milliseconds of a steady clock; SetClock replaces it (an empty function restores the real one).
std::uint64_t NowMs();
void SetClock(std::function<std::uint64_t()> clock);

// The divisor that brings a span to at most 1000 bar steps: 1 when last < first or the span is
// at most 1000, else the smallest power of ten from 10 up that does.
std::uint64_t ScaleProgressRange(std::uint64_t first, std::uint64_t last);

// "%02d:%02d:%02d" of a duration in milliseconds (hours are not wrapped).
std::string FormatClock(std::uint64_t ms);
// "%d:%d:%d" without leading zeros.
std::string FormatClockShort(std::uint64_t ms);

// The recovering dialog's size text: GB, MB or KB with two decimals, else "N Byte".
std::string FormatRecoverySize(std::uint64_t bytes);

// The seconds still to go when done of total took elapsedMs: (total - done) * elapsed / done
// / 1000 + 1, in 128-bit arithmetic so that terabytes over hours never overflow. Done 0 or done
// beyond total gives 0.
std::uint64_t RemainingSeconds(std::uint64_t total, std::uint64_t done, std::uint64_t elapsedMs);

// The remaining-time estimate of the complete scan.
struct ProgressTimeEstimate {
    int range = 0;
    std::uint64_t startMs = 0;
    std::uint64_t elapsedMs = 0;
    std::uint64_t remainingMs = 0;
    // With a position p of at least 1: elapsed = now - start, remaining = ((range - p) x
    // (elapsed / 100)) / p x 100. A position below 1, or beyond the range, changes nothing.
    void Update(int position, std::uint64_t nowMs);
};

// The recovering dialog's bar: no bytes 0..1 (shown at 1), from 1 GiB up counted in MiB, else
// in bytes.
struct BarRange {
    int maximum = 1;
    std::uint64_t divisor = 1;  // 0: the empty range, whose bar stands at 1
};
BarRange RecoveringBarRange(std::uint64_t totalBytes);
int RecoveringBarPosition(const BarRange& range, std::uint64_t writtenBytes);

// The single-file dialogs' percent, 100 when the total is 0, never above 100.
int PercentWritten(std::uint64_t written, std::uint64_t total);

}  // namespace progress
