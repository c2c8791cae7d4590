// What the dialog tests share: answering the message boxes a dialog opens by clicking their real
// buttons, a clock the tests move by hand, a FAT32 volume made by the Debian tools, and a device
// whose worker reads wait until the test lets them go.
#pragma once

#include <QMessageBox>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FatTestImage.h"

class QTimer;

// Clicks a button of every message box that opens while it lives, in the order of the answers
// given (the last answer repeats), and keeps the texts and captions seen. It runs from a timer,
// so it answers boxes opened inside nested event loops too. A check-box prompt that opens is
// closed with its OK button, ticked when tickCheckboxPrompts says so; it takes no answer.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::vector<QMessageBox::StandardButton> answers);
    ~BoxAnswerer();
    struct Seen {
        QString text;
        QString caption;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton defaultButton;
        bool checkboxPrompt = false;
    };
    std::vector<Seen> seen;
    bool tickCheckboxPrompts = false;
    // The message boxes among what was seen (check-box prompts left out).
    size_t Boxes() const { return m_boxes; }

private:
    void Look();
    std::vector<QMessageBox::StandardButton> m_answers;
    QTimer* m_timer;
    size_t m_boxes = 0;
};

// A clock for progress::NowMs that only moves when told.
class FakeClock {
public:
    FakeClock();
    ~FakeClock();
    void Advance(std::uint64_t ms) { m_now.fetch_add(ms); }
    std::uint64_t Now() const { return m_now.load(); }

private:
    std::atomic<std::uint64_t> m_now{1000000};
};

// Reads from any thread but the maker's wait until Release.
class HeldFatDevice : public FatMemoryDevice {
public:
    explicit HeldFatDevice(std::vector<u8> bytes)
        : FatMemoryDevice(std::move(bytes)), m_owner(std::this_thread::get_id()) {}
    BOOL ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) override;
    void Release();

private:
    std::thread::id m_owner;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_open = false;
};

// A FAT32 volume of 40 MiB with a few folders of files; the files by their path below the root.
bool MakeFat32Volume(const FatTempDir& dir, std::string* image, std::map<std::string, std::vector<u8>>* files);
// Every regular file below root, by its path relative to root.
std::map<std::string, std::vector<u8>> ReadFilesBelow(const std::string& root);
// Runs the event loop until done() or about 20 s went by.
bool WaitFor(const std::function<bool()>& done);
