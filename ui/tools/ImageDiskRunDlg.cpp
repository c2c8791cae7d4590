/*
 * Shows the progress of a disk-image copy and keeps watch on the free space of the folder being
 * written. A run begins with ResetForCopy and SetRange, after which OnChunkDone counts finished
 * blocks and two timers feed OnTimer, one for the remaining time and one for the free space. Low
 * space sets the pause flag and asks the user, who either picks another location through
 * ChooseSliceLocation or gives up. The outcome is left in flags such as m_cancel, m_pageEnded and
 * m_locationChanged, and EndPage emits copyEnded when the run is given up.
 */
#include "ui/tools/ImageDiskRunDlg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPalette>

#include "ui/controls/PublicPorgress.h"
#include "ui/tools/ToolPictures.h"
#include "ui/tools/ToolPrompter.h"

namespace {

const char* const kLowSpaceQuestion =
    "The free space on the disk is not enough to save the Disk Image data.\nClick YES to select another location for "
    "Disk Image files or NO to abort wizard.";
const char* const kNoSpaceText = " Free space is not enough, the progress must be cancelled.";

// Counts from the first call, so only differences between two results mean anything.
u64 SteadyMilliseconds() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<u64>(clock.elapsed());
}

// Text of up to `keep` characters passes unchanged. With keep 40 and nine dots, a 50-character
// path becomes its first 40 characters plus the dots, so the end of the path is what gets lost.
QString Cut(const std::string& text, int keep, const char* tail) {
    const QString t = QString::fromStdString(text);
    return t.size() > keep ? t.left(keep) + QString::fromLatin1(tail) : t;
}

}  // namespace

CImageDiskRunDlg::CImageDiskRunDlg(IToolPrompter* prompter, QWidget* parent)
    : CInterfaceDialog(221, parent),
      m_prompter(prompter != nullptr ? prompter : &DefaultToolPrompter()),
      m_progress(new CPublicPorgress(this)),
      m_remaining(new QLabel(QStringLiteral("00:00:00"), this)),
      m_free(new QLabel(this)),
      m_current(new QLabel(this)),
      m_controller(std::make_unique<CCompressController>()),
      m_now(SteadyMilliseconds),
      m_meter(ImageFolderFreeMB) {
    // Qt::Widget drops the dialog's window flag, so the page is laid out inside its parent and
    // does not open as a window of its own.
    setWindowFlags(Qt::Widget);
    setObjectName(QStringLiteral("ImageDiskRunDlg"));
    auto* currentLabel = new QLabel(QStringLiteral("Current file:"), this);
    currentLabel->setGeometry(40, 20, 110, 18);
    m_current->setGeometry(150, 20, 420, 18);
    m_current->setObjectName(QStringLiteral("static1139"));
    m_progress->setGeometry(40, 50, 520, 20);
    m_progress->setObjectName(QStringLiteral("progress1008"));
    QPalette pal = m_progress->palette();
    pal.setColor(QPalette::Highlight, ToolColor(0xF4DAB1));
    pal.setColor(QPalette::Base, ToolColor(0xFDF8F2));
    m_progress->setPalette(pal);
    auto* remainingLabel = new QLabel(QStringLiteral("Remaining Time:"), this);
    remainingLabel->setGeometry(40, 86, 110, 18);
    m_remaining->setGeometry(150, 86, 200, 18);
    m_remaining->setObjectName(QStringLiteral("static1015"));
    auto* freeLabel = new QLabel(QStringLiteral("Disk free space:"), this);
    freeLabel->setGeometry(40, 112, 110, 18);
    m_free->setGeometry(150, 112, 200, 18);
    m_free->setObjectName(QStringLiteral("static1132"));
    connect(&m_clockTimer, &QTimer::timeout, this, [this] { OnTimer(kClockTimer); });
    connect(&m_watchTimer, &QTimer::timeout, this, [this] { OnTimer(kWatchTimer); });
    // Both timers run from construction on, before any copy. What the clock ticks add to m_clock
    // until then is discarded by SetRange.
    m_clockTimer.start(300);
    m_watchTimer.start(1000);
}

CImageDiskRunDlg::~CImageDiskRunDlg() = default;

// Starting a running QTimer restarts it with the new period. OnTimer still adds 300 ms per clock
// tick whatever clockMs is, so another period changes the pace of the estimate.
void CImageDiskRunDlg::SetTimerPeriods(int clockMs, int watchMs) {
    m_clockTimer.start(clockMs);
    m_watchTimer.start(watchMs);
}

void CImageDiskRunDlg::ResetForCopy() {
    m_cancel = 0;
    m_pageEnded = 0;
    m_locationChanged = 0;
    m_paused = 0;
    m_blocksDone = 0;
    m_firstBlockSeen = false;
}

// Timers and buttons are served in here, so OnTimer may open a question or set the cancel and
// pause flags before this returns. Read those flags again afterwards.
void CImageDiskRunDlg::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void CImageDiskRunDlg::SetRange(u64 first, u64 count) {
    // Both start from the same reading, so the elapsed time in OnTimer begins at 0.
    m_startTick = m_clock = m_now();
    m_totalBlocks = count;
    m_blocksDone = 0;
    // The bar counts in int: a range past it is shown in proportion.
    m_progress->setRange(0, count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count));
    m_progress->setValue(0);
}

void CImageDiskRunDlg::OnChunkDone(u64 blockIndex) {
    if (!m_firstBlockSeen) {
        m_firstBlockSeen = true;
        m_firstBlockTick = m_now();
        // In 64 bits: one block's time times the blocks of a large source passes 32 bits.
        m_firstEstimate = (m_firstBlockTick - m_startTick) * m_totalBlocks;
        // The estimate is in milliseconds: a first block of 20 ms and 1000000 blocks give
        // 20000000, shown as 5:33:20.
        m_remaining->setText(QStringLiteral("%1:%2:%3")
                                 .arg(m_firstEstimate / 3600000)
                                 .arg((m_firstEstimate / 60000) % 60)
                                 .arg((m_firstEstimate / 1000) % 60));
    }
    ++m_blocksDone;
    const u64 shown = m_totalBlocks > 0x7FFFFFFF ? m_blocksDone * 0x7FFFFFFF / m_totalBlocks : m_blocksDone;
    m_progress->setValue(static_cast<int>(shown));
}

void CImageDiskRunDlg::OnTimer(int id) {
    if (id == kClockTimer && m_paused == 0) {
        // Time is counted in ticks and not read from m_now, so a pause adds nothing to the elapsed
        // time and does not spoil the estimate.
        m_clock += 300;
        const u64 elapsed = m_clock - m_startTick;
        if (elapsed > 4999 && m_blocksDone > 0) {
            const u64 left = m_totalBlocks > m_blocksDone ? m_totalBlocks - m_blocksDone : 0;
            // With 250 of 1000 blocks done in 10000 ms, 750 * 10000 / 250 / 1000 gives 30, and the
            // added second makes it 00:00:31. That second keeps the display from reaching zero
            // while the copy still runs.
            const u64 r = left * elapsed / m_blocksDone / 1000 + 1;
            m_remaining->setText(QString::asprintf("%02llu:%02llu:%02llu", static_cast<unsigned long long>(r / 3600),
                                                   static_cast<unsigned long long>((r % 3600) / 60),
                                                   static_cast<unsigned long long>((r % 3600) % 60)));
        } else {
            // Shown until 17 ticks (5100 ms) have passed and a block is done; it also replaces the
            // first estimate from OnChunkDone.
            m_remaining->setText(QStringLiteral("Calculating..."));
        }
        return;
    }
    if (m_watch == 0) return;
    const u32 mb = m_meter(m_watchedFolder);
    m_freeMB = mb;
    if (mb < kLowSpaceMB) {
        // Cleared before the question opens, because timers keep firing while a modal box is up
        // and the next watch tick would ask again.
        m_watch = 0;
        m_paused = 1;
        if (m_prompter->MessageBox(this, QString::fromLatin1(kLowSpaceQuestion), PROMPT_YESNO | PROMPT_ICON_EXCLAMATION) ==
            PROMPT_ANSWER_YES) {
            m_paused = 0;
            m_locationChanged = 1;
            ChooseSliceLocation();
        } else {
            m_cancel = 1;
            m_pageEnded = 1;
            EndPage();
        }
    }
    // Uses m_freeMB and not mb, since ChooseSliceLocation may just have measured another folder.
    m_free->setText(QStringLiteral("%1  MB").arg(m_freeMB));
}

// Also makes the folder of `path` the one that the watch timer measures from now on.
u32 CImageDiskRunDlg::GetFolderFreeMB(const std::string& path) {
    m_watchedFolder = ImageFolderOf(path);
    m_freeMB = m_meter(m_watchedFolder.empty() ? std::string("./") : m_watchedFolder);
    return m_freeMB;
}

void CImageDiskRunDlg::SetFreeSpace(u32 megabytes) {
    if (megabytes < kLowSpaceMB) {
        m_prompter->MessageBox(this, QString::fromLatin1(kNoSpaceText), PROMPT_OK | PROMPT_ICON_EXCLAMATION);
        // The flags are set before EndPage so that a slot connected directly to copyEnded already
        // sees them.
        m_cancel = 1;
        m_pageEnded = 1;
        EndPage();
    }
    m_free->setText(QString::number(megabytes));
}

void CImageDiskRunDlg::SetCurrentFile(const std::string& path) { m_current->setText(Cut(path, 40, ".........")); }

void CImageDiskRunDlg::EndPage() { emit copyEnded(); }

// Repeats by calling itself until a location is accepted or the user gives up. Only an accepted
// location reaches the controller at the end; the other paths return earlier.
void CImageDiskRunDlg::ChooseSliceLocation() {
    m_paused = 1;
    QString name = m_prompter->SaveFileName(this, QStringLiteral("QMT ImageFile(*.vmg)"), QString());
    // An empty name means the save dialog was cancelled, which ends the whole run and leaves it
    // paused.
    if (name.isEmpty()) {
        m_cancel = 1;
        m_pageEnded = 1;
        EndPage();
        return;
    }
    // The writer names the following slices from this name; without ".vmg" a name without a dot
    // would take a dot from its folder's name.
    if (!name.endsWith(QStringLiteral(".vmg"))) name += QStringLiteral(".vmg");
    const std::string chosen = name.toStdString();
    if (m_footprint != nullptr) {
        // An empty answer means the location is allowed; otherwise it is the text to show before
        // asking again.
        const std::string refused = m_footprint->RefuseSliceLocation(chosen);
        if (!refused.empty()) {
            m_prompter->MessageBox(this, QString::fromStdString(refused), PROMPT_OK | PROMPT_ICON_EXCLAMATION);
            ChooseSliceLocation();
            return;
        }
    }
    if (GetFolderFreeMB(chosen) >= kLowSpaceMB) {
        // Space is sufficient, so the watch that OnTimer switched off resumes on the new folder
        // and the pause ends.
        m_watch = 1;
        m_paused = 0;
    } else {
        m_watch = 0;
        m_paused = 1;
        if (m_prompter->MessageBox(this, QString::fromLatin1(kLowSpaceQuestion), PROMPT_YESNO | PROMPT_ICON_EXCLAMATION) ==
            PROMPT_ANSWER_YES) {
            m_paused = 0;
            m_locationChanged = 1;
            // The nested choice sets the location; this one is done.
            ChooseSliceLocation();
        } else {
            m_cancel = 1;
            m_pageEnded = 1;
            EndPage();
        }
        return;
    }
    SetCurrentFile(chosen);
    m_controller->SetImagePath(chosen.c_str());
}

QString CImageDiskRunDlg::RemainingText() const { return m_remaining->text(); }
QString CImageDiskRunDlg::FreeSpaceText() const { return m_free->text(); }
QString CImageDiskRunDlg::CurrentFileText() const { return m_current->text(); }
