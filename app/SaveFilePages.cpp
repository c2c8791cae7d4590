/*
 * Takes the destination for the recovered files, measures its room against the selection and
 * afterwards reports the outcome. On the destination page the tree and the edit both feed
 * m_destination, RefreshFreeSpace turns it into sizes for the pie, and CheckFreeSpace judges by
 * those sizes. Typed text reaches m_destination only through GetDestinationPath, so that call has
 * to come before CheckFreeSpace for a typed folder to be the one measured. The result page works
 * on its own copies, which FillFrom collects through the destination page and its controller and
 * Refresh passes to the summary panel.
 */
#include "app/SaveFilePages.h"

#include <QPainter>

#include "app/WizardSheet.h"
#include "app/controllers/FileSelectController.h"
#include "app/dialogs/SummaryDialogs.h"
#include "platform/DestinationFolder.h"
#include "resources/Colors.h"
#include "resources/Strings.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/DisplayFormat.h"
#include "ui/controls/EditPlus.h"
#include "ui/controls/PieCtrl.h"
#include "ui/controls/ShellTreeCtrl.h"

namespace {

constexpr u32 kRuleColour = 0xEFD9AC;
constexpr u32 kBoxColour = 0xB19172;

// The rounded light panel and the short rule under the page's title, as both pages draw them.
void DrawPanel(QPainter& p, int w, int h) {
    // Saving and restoring keeps the pen, brush and render hint from leaking into what the caller
    // draws next.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(ColorFromColorref(kPagePanelColour));
    p.setRenderHint(QPainter::Antialiasing);
    p.drawRoundedRect(QRect(43, 0, std::max(0, w - 86), h), 5, 5);
    // Smoothing serves the round corners only; the rule is drawn without it to stay a crisp single
    // pixel. On a 760 pixel page it runs from 200 to 560.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(ColorFromColorref(kRuleColour), 1));
    p.drawLine(w / 2 - 180, 25, w / 2 + 180, 25);
    p.restore();
}

// Builds a rectangle whose right and bottom edges are exclusive, unlike QRect's two-point
// constructor. Edges that cross on a small page give a zero size instead of a negative one.
QRect Between(int left, int top, int right, int bottom) { return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top)); }

}  // namespace

// The destination page.

CSaveFilePage::CSaveFilePage(QWidget* parent)
    : CWizardPage(PAGE_SAVE_FILE, 1306, parent),
      m_pie(new CPieCtrl(this)),
      m_edit(new CEditPlus(this)),
      m_tree(new CShellTreeCtrl(this)) {
    m_edit->setObjectName(QStringLiteral("1019"));
    m_edit->setGeometry(0, 0, 0, 0);
    m_edit->show();
    m_tree->setObjectName(QStringLiteral("FolderTree"));
    m_tree->setGeometry(0, 0, 0, 0);
    m_tree->SetSelectionCallback([this](const QString& path) { SetDestinationFromTree(path); });
    m_tree->show();
    m_pie->setObjectName(QStringLiteral("FreeSpacePie"));
    // The pie starts with zeros and an empty rectangle; RefreshFreeSpace and OnSizePage fill them
    // in later.
    m_pie->SetValues(0, 0, 0);
    m_pie->SetBackground(kPagePanelColour);
    m_pie->Create(QRect());
}

// A prompter set by hand wins over the sheet's. The result is null when neither exists, so callers
// have to test it.
IPrompter* CSaveFilePage::Prompter() const {
    if (m_pPrompter != nullptr) return m_pPrompter;
    auto* sheet = qobject_cast<CWizardSheet*>(parentWidget());
    return sheet != nullptr ? sheet->Prompter() : nullptr;
}

// Also stores the trimmed text in m_destination, which is what later size queries use. Only spaces
// and tabs at the end go, so "/data/out " becomes "/data/out" while leading blanks stay.
std::string CSaveFilePage::GetDestinationPath() {
    QString text = m_edit->text();
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t'))) --end;
    text.truncate(end);
    m_destination = text;
    return m_destination.toStdString();
}

int CSaveFilePage::CheckFreeSpace() {
    RefreshFreeSpace();
    // An exact fit passes. Without a destination the free size is zero, so only an empty selection
    // gets through.
    if (m_freeToCaller >= m_selectedBytes) return 1;
    if (IPrompter* prompter = Prompter()) {
        // The named byte array keeps the text alive while the message box uses its pointer.
        // Without a prompter the check still fails, only silently.
        const QByteArray text = LoadString(208).toUtf8();
        prompter->MessageBox(this, text.constData(), kPromptCaption, PROMPT_OK | PROMPT_ICON_EXCLAMATION);
    }
    return 0;
}

// The repaint renews the selection text; the pie takes the new byte count at the next
// RefreshFreeSpace.
void CSaveFilePage::SetSelection(u64 checkedBytes, int checkedFiles) {
    m_selectedBytes = checkedBytes;
    m_selectedFiles = checkedFiles;
    update();
}

void CSaveFilePage::ResetDestination() {
    // Cleared before RefreshFreeSpace, which then skips the query and shows no sizes for the old
    // folder.
    m_destination.clear();
    m_edit->clear();
    update();
    RefreshFreeSpace();
    m_tree->Refresh();
    m_tree->ExpandDrivesFolder();
}

std::string CSaveFilePage::GetSavedPath(int index) {
    auto* controller = dynamic_cast<ISaveFileController*>(GetController());
    return controller != nullptr ? controller->GetSavedPath(index) : std::string();
}

void CSaveFilePage::SetDestinationFromTree(const QString& path) {
    // Stored first, because RefreshFreeSpace reads m_destination and not the edit.
    m_destination = path;
    m_edit->setText(path);
    RefreshFreeSpace();
    update();
}

void CSaveFilePage::RefreshFreeSpace() {
    const std::string destination = m_destination.toStdString();
    DestinationSpace space;
    // An injected query replaces the real one, and neither runs for an empty path.
    if (!destination.empty()) space = m_query ? m_query(destination) : QueryDestinationSpace(destination);
    m_freeToCaller = space.freeToCaller;
    m_total = space.total;
    m_totalFree = space.totalFree;
    // The free sector is what this process may write; blocks kept for root count as used, so the
    // three sectors still add up to the whole volume (and the selection).
    const u64 used = m_total >= m_freeToCaller ? m_total - m_freeToCaller : 0;
    // With 1000 bytes in total, 300 free and 250 of them open to this process, the sectors get 250
    // free and 750 used. The guard on the subtraction keeps the unsigned result from wrapping when
    // the total is the smaller number.
    m_pie->SetValues(m_freeToCaller, m_selectedBytes, used);
    const int w = width();
    const int h = height();
    // The same rectangle as in OnSizePage, so a refresh leaves the pie in place. At 760 by 496
    // both give 232 by 276 pixels at (420, 120).
    m_pie->Create(Between(w / 2 + 40, 120, w - 108, h - 100));
}

QString CSaveFilePage::SelectionText() const {
    return QStringLiteral("You have %1 selected in %2 files")
        .arg(FormatByteSize(static_cast<i64>(m_selectedBytes)))
        .arg(m_selectedFiles);
}

void CSaveFilePage::OnSizePage(int cx, int cy) {
    // These positions are tied to the boxes in DrawPage, which are drawn one pixel outside the
    // tree and the edit. Moving a control means moving its box as well.
    m_tree->setGeometry(118, 120, std::max(0, cx / 2 - 118), std::max(0, cy - 158));
    m_pie->Create(QRect(cx / 2 + 40, 120, std::max(0, cx - (cx / 2 + 40) - 108), std::max(0, cy - 220)));
    m_edit->setGeometry(118, 80, std::max(0, cx - 238), 22);
}

void CSaveFilePage::DrawPage(QPainter& p) {
    const int w = width();
    const int h = height();
    DrawPanel(p, w, h);
    p.save();
    p.setPen(QPen(ColorFromColorref(kBoxColour), 1));
    p.setBrush(ColorFromColorref(kPagePanelColour));
    // The outline of drawRect reaches one pixel past the rectangle's width and height, so both are
    // reduced by one to end right beside the control.
    p.drawRect(Between(117, 119, w / 2 + 1, h - 37).adjusted(0, 0, -1, -1));
    p.drawRect(Between(117, 79, w - 119, 103).adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    p.setFont(font());
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // Zero means no title, which is the case without a controller or with a mode outside the
    // three.
    int title = 0;
    if (IWizardPageController* controller = GetController()) {
        switch (controller->GetRecoveryMode()) {
            case RECOVERY_MODE_DELETED: title = 202; break;
            case RECOVERY_MODE_COMPLETE: title = 203; break;
            case RECOVERY_MODE_PARTITION: title = 204; break;
            default: break;
        }
    }
    if (title != 0) p.drawText(Between(w / 2 - 90, 5, w / 2 + 90, 25), flags, LoadString(title));
    p.drawText(Between(80, 55, 250, 80), flags, LoadString(206));
    p.drawText(Between(80, 80, 120, 100), flags, LoadString(205));
    p.drawText(Between(w / 2 + 45, h - 68, w / 2 + 400, h - 5), Qt::AlignLeft | Qt::AlignTop, LoadString(207));
    p.drawText(Between(80, 30, 500, 50), flags, SelectionText());
    p.restore();
}

// The result page.

CSaveResultPage::CSaveResultPage(QWidget* parent)
    : CWizardPage(PAGE_SAVE_RESULT, 1305, parent),
      m_back(new CButtonPlus(177, 178, 179, 0, this)),
      m_summary(new CFileSaveDlg(this)) {
    m_headlineFont = QFont(QStringLiteral("Arial"));
    m_headlineFont.setPixelSize(18);
    m_headlineFont.setBold(true);
    m_back->SetControlId(kBackToFilesId);
    m_back->setObjectName(QStringLiteral("1017"));
    m_back->setGeometry(0, 0, 0, 0);
    m_back->show();
    // The panel's texts in the dialogs' small font, so the counts line fits its 340 pixels.
    QFont small(QStringLiteral("Liberation Sans"));
    small.setPixelSize(11);
    m_summary->setFont(small);
    m_summary->setGeometry(0, 0, 0, 0);
    m_summary->show();
    // Back to the found files with the tree and its checks as they were.
    connect(m_back, &QAbstractButton::clicked, this, [] { CFileSelectController::GetInstance()->Activate(); });
}

void CSaveResultPage::Refresh() {
    // The count is clamped to the paths at hand: 3 paths with a count of 5 give 3, and a negative
    // count gives none. This keeps the end iterator inside the vector.
    std::vector<std::string> paths(m_savedPaths.begin(),
                                   m_savedPaths.begin() + std::min<size_t>(m_savedPaths.size(), std::max(0, m_pathCount)));
    m_summary->SetDestination(m_destination, paths);
    m_summary->SetCounts(m_recoveredCount, m_fileCount);
    update();
}

void CSaveResultPage::FillFrom(CSaveFilePage& destination) {
    auto* controller = dynamic_cast<ISaveFileController*>(destination.GetController());
    // Emptied first, so a second run does not append to the paths of the one before. Without a
    // save controller the counts become zero and the list stays empty.
    ClearSavedPaths();
    const int count = controller != nullptr ? controller->GetSavedPathCount() : 0;
    SetPathCount(count);
    for (int i = 0; i < count; ++i) AddSavedPath(destination.GetSavedPath(i));
    SetDestination(destination.GetDestinationPath());
    SetRecoveredCount(controller != nullptr ? controller->GetRecoveredCount() : 0);
    SetFileCount(controller != nullptr ? controller->GetFileCount() : 0);
    // Comes last because the setters only store their values; the panel sees them here.
    Refresh();
}

void CSaveResultPage::OnSizePage(int cx, int) {
    // The button sits below the summary panel, which ends at 260. On a 760 pixel page the panel
    // spans 220 to 560.
    m_back->setGeometry(QRect(QPoint(cx / 2 - 74, 276), m_back->sizeHint()));
    m_summary->setGeometry(cx / 2 - 160, 140, 340, 120);
}

void CSaveResultPage::DrawPage(QPainter& p) {
    const int w = width();
    const int h = height();
    DrawPanel(p, w, h);
    p.save();
    p.setPen(Qt::black);
    p.setFont(font());
    p.drawText(Between(w / 2 - 22, 5, w + 40, 25), Qt::AlignLeft | Qt::AlignTop, LoadString(209));
    p.setFont(m_headlineFont);
    // The headline ends at 138, just above the panel's top at 140.
    p.drawText(Between(w / 2 - 72, 118, w + 72, 138), Qt::AlignLeft | Qt::AlignTop, LoadString(210));
    p.restore();
}
