/*
 * Turns byte counts, positions and milliseconds into bar ranges, percentages and display texts.
 * Apart from the replaceable clock behind NowMs, the functions keep no state, and the products
 * that could outgrow 64 bits are formed in 128.
 */
#include "app/dialogs/ProgressMath.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace progress {

namespace {
__extension__ typedef unsigned __int128 u128;
std::mutex g_clockMutex;
std::function<std::uint64_t()> g_clock;
}  // namespace

std::uint64_t NowMs() {
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        // The replacement runs with the mutex held, so it must not call NowMs or SetClock itself,
        // or it would deadlock.
        if (g_clock) return g_clock();
    }
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void SetClock(std::function<std::uint64_t()> clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = std::move(clock);
}

// A span of 1000000 tries 10 and 100, then stops at 1000, which gives exactly 1000 steps.
std::uint64_t ScaleProgressRange(std::uint64_t first, std::uint64_t last) {
    if (last < first) return 1;
    const std::uint64_t span = last - first;
    if (span <= 1000) return 1;
    std::uint64_t divisor = 10;
    while (span / divisor > 1000) divisor *= 10;
    return divisor;
}

// 3725000 ms gives 01:02:05; part seconds are dropped.
std::string FormatClock(std::uint64_t ms) {
    const std::uint64_t hours = ms / 3600000;
    const std::uint64_t rest = (ms / 1000) % 3600;
    char text[64];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(rest / 60), static_cast<unsigned long long>(rest % 60));
    return text;
}

std::string FormatClockShort(std::uint64_t ms) {
    const std::uint64_t hours = ms / 3600000;
    const std::uint64_t rest = (ms / 1000) % 3600;
    char text[64];
    std::snprintf(text, sizeof text, "%llu:%llu:%llu", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(rest / 60), static_cast<unsigned long long>(rest % 60));
    return text;
}

// 1023 gives "1023 Byte" and 1536 gives "1.50 KB".
std::string FormatRecoverySize(std::uint64_t bytes) {
    char text[64];
    if (bytes >= (1ull << 30))
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / static_cast<double>(1ull << 30));
    else if (bytes >= (1ull << 20))
        std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / static_cast<double>(1ull << 20));
    else if (bytes >= (1ull << 10))
        std::snprintf(text, sizeof text, "%.2f KB", static_cast<double>(bytes) / static_cast<double>(1ull << 10));
    else
        std::snprintf(text, sizeof text, "%llu Byte", static_cast<unsigned long long>(bytes));
    return text;
}

std::uint64_t RemainingSeconds(std::uint64_t total, std::uint64_t done, std::uint64_t elapsedMs) {
    if (done == 0 || done > total) return 0;
    const u128 product = static_cast<u128>(total - done) * elapsedMs;
    // The added second keeps unfinished work from showing as 0 left.
    const u128 seconds = product / done / 1000 + 1;
    if (seconds > UINT64_MAX) return UINT64_MAX;
    return static_cast<std::uint64_t>(seconds);
}

void ProgressTimeEstimate::Update(int position, std::uint64_t nowMs) {
    if (position < 1 || position > range) return;
    elapsedMs = nowMs >= startMs ? nowMs - startMs : 0;
    // Elapsed time counts in whole tenths of a second: range 200, position 50 and 10050 ms give
    // 150 x 100 / 50 x 100 = 30000 ms.
    const u128 left = static_cast<u128>(range - position) * (elapsedMs / 100);
    remainingMs = static_cast<std::uint64_t>(left / static_cast<unsigned>(position) * 100);
}

BarRange RecoveringBarRange(std::uint64_t totalBytes) {
    if (totalBytes == 0) return {1, 0};
    if (totalBytes >= (1ull << 30)) {
        // 1.5 GiB becomes a maximum of 1536 with a divisor of 1 MiB.
        const std::uint64_t mib = totalBytes >> 20;
        return {mib > INT32_MAX ? INT32_MAX : static_cast<int>(mib), 1ull << 20};
    }
    // Below 1 GiB the byte count fits an int.
    return {static_cast<int>(totalBytes), 1};
}

int RecoveringBarPosition(const BarRange& range, std::uint64_t writtenBytes) {
    // The empty range stands full at 1, and the division by 0 is avoided.
    if (range.divisor == 0) return 1;
    const std::uint64_t position = writtenBytes / range.divisor;
    return position > static_cast<std::uint64_t>(range.maximum) ? range.maximum : static_cast<int>(position);
}

int PercentWritten(std::uint64_t written, std::uint64_t total) {
    if (total == 0 || written >= total) return 100;
    // Rounds down, so 999 of 1000 gives 99 and 100 is kept for finished work.
    return static_cast<int>(static_cast<u128>(written) * 100 / total);
}

}  // namespace progress
