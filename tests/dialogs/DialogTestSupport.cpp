/*
 * Lets dialog tests run unattended, with time and thread order under the test's control. A timer
 * looks for an open prompt, records it and clicks its answer, so a blocking dialog call can
 * return. Progress time comes from an atomic value, installed as the clock for as long as its
 * owner lives. Worker reads can be parked until a test releases them. The volume helper puts each
 * planned file both into the image and into a map that serves as the expected content.
 */
#include "tests/dialogs/DialogTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app/dialogs/ProgressMath.h"
#include "app/dialogs/WizardPrompter.h"
#include "tests/support/ScratchFolder.h"

BoxAnswerer::BoxAnswerer(std::vector<QMessageBox::StandardButton> answers)
    : m_answers(std::move(answers)), m_timer(new QTimer) {
    QObject::connect(m_timer, &QTimer::timeout, [this] { Look(); });
    m_timer->start(5);
}

// The lambda on the timer holds a bare this, so the timer has to go when the object does.
BoxAnswerer::~BoxAnswerer() { delete m_timer; }

void BoxAnswerer::Look() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* prompt = qobject_cast<CHasCheckboxPromptDlg*>(w); prompt != nullptr && prompt->isVisible()) {
            seen.push_back({prompt->TextLabel()->text(), prompt->windowTitle(), QMessageBox::Information,
                            QMessageBox::Ok, true});
            // The tick is set first, because the OK click ends the prompt.
            prompt->CheckBox()->setChecked(tickCheckboxPrompts);
            auto* buttons = prompt->findChild<QDialogButtonBox*>();
            if (buttons != nullptr && buttons->button(QDialogButtonBox::Ok) != nullptr)
                buttons->button(QDialogButtonBox::Ok)->click();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr || !box->isVisible()) continue;
        const QMessageBox::StandardButton defaultButton =
            box->defaultButton() != nullptr ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        seen.push_back({box->text(), box->windowTitle(), box->icon(), defaultButton});
        ++m_boxes;
        // m_boxes already counts this box, hence the minus one. With answers {No, Yes}, the third
        // box gives min(3, 2) - 1 = 1, so Yes repeats.
        const QMessageBox::StandardButton answer =
            m_answers.empty() ? QMessageBox::Ok : m_answers[std::min(m_boxes, m_answers.size()) - 1];
        if (QAbstractButton* button = box->button(answer)) button->click();
        // One box per timeout: a click may change which windows exist, so the rest of the list is
        // not walked.
        return;
    }
}

FakeClock::FakeClock() {
    progress::SetClock([this] { return m_now.load(); });
}

FakeClock::~FakeClock() { progress::SetClock({}); }

BOOL HeldFatDevice::ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) {
    // The maker's thread passes straight through; in these tests it is the one that calls Release,
    // so waiting here would hang it.
    if (std::this_thread::get_id() != m_owner) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_released.wait(lock, [this] { return m_open; });
    }
    return FatMemoryDevice::ReadSectors(buffer, firstSector, sectorCount);
}

void HeldFatDevice::Release() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so a reader can't miss the wake-up between testing m_open and going
        // to sleep. It stays true, so later reads don't wait.
        m_open = true;
    }
    m_released.notify_all();
}

bool MakeFat32Volume(const FatTempDir& dir, std::string* image, std::map<std::string, std::vector<u8>>* files) {
    if (!HaveTools({"mkfs.vfat", "mcopy", "mmd"})) return false;
    *image = dir.File("fat32.img");
    if (!RunTool({"mkfs.vfat", "--invariant", "-F", "32", "-n", "PHOTOS", "-C", *image, "40960"})) return false;
    for (const char* folder : {"DCIM", "DCIM/TRIP", "MUSIC"})
        if (!RunTool({"mmd", "-i", *image, std::string("::/") + folder})) return false;
    const struct {
        const char* path;
        size_t size;
    } planned[] = {
        {"DCIM/beach.jpg", 70000}, {"DCIM/TRIP/hill.jpg", 123457}, {"DCIM/TRIP/empty.txt", 0},
        {"MUSIC/song.mp3", 300001}, {"notes.txt", 513},
    };
    u32 seed = 7;
    for (const auto& p : planned) {
        std::vector<u8> bytes = PatternBytes(p.size, seed++);
        const std::string local = dir.File("source" + std::to_string(seed));
        WriteWholeFile(local, bytes);
        if (!RunTool({"mcopy", "-i", *image, local, std::string("::/") + p.path})) return false;
        (*files)[p.path] = std::move(bytes);
    }
    return true;
}

std::map<std::string, std::vector<u8>> ReadFilesBelow(const std::string& root) {
    std::map<std::string, std::vector<u8>> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        out[std::filesystem::relative(entry.path(), root).string()] = ReadWholeFile(entry.path().string());
    }
    return out;
}

bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // done() is tested before any events run, so a condition that already holds returns at once
    // with nothing processed.
    while (!done()) {
        if (timer.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
