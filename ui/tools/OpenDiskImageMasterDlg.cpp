/*
 * Drives a four-page wizard that checks a disk image's slice list before the image is used. OnNext
 * and OnBack switch the pages; OpenImage reads the header's slice count and lets CheckSlices
 * decide between the success page, the error page and staying on the path page. The error page
 * keeps one table row per slice and recomputes its repaired state after loading and after each
 * edit, while a timer polls that state to enable Next. Next on a repaired list writes it back to
 * the file it came from. Success is reported through Opened(), not through the dialog's result
 * code.
 */
#include "ui/tools/OpenDiskImageMasterDlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTableWidget>

#include "storage/ImageFile.h"
#include "storage/ImageSliceList.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/HelpTopics.h"
#include "ui/tools/ImageDiskMasterDlg.h"
#include "ui/tools/ToolPictures.h"
#include "ui/tools/ToolPrompter.h"

namespace {

// Shared by the wizard window and its pages, so that the embedded pages blend into it.
constexpr u32 kPageGround = 0xFDFCFB;
const char* const kInvalidFileText = "This is an INVALID file, please check it!";
const char* const kSliceFilter = "SV2.1.1 DISKIMAGE FILE(*.vmg)";

// Turns a dialog into a child widget of the wizard. The flags are set first because changing them
// can hide and move the widget. The background has to be filled explicitly, as Qt does not
// otherwise paint a child's own Window colour. The page covers y 60 to 200, between the 60-pixel
// header and the buttons at y 210.
void MakePage(CInterfaceDialog* page) {
    page->setWindowFlags(Qt::Widget);
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, ToolColor(kPageGround));
    page->setPalette(pal);
    page->setGeometry(0, 60, 600, 140);
}

QLabel* Text(QWidget* parent, const QString& text, int x, int y, int w, int h = 18) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, w, h);
    return label;
}

// A page with fixed text and fixed neighbours. OnBack reads m_prev, while OnNext picks the
// following page in its own switch. -1 stands for no fixed neighbour.
class PlainPage : public CInterfaceDialog {
public:
    PlainPage(int templateId, QWidget* parent, int next, int prev)
        : CInterfaceDialog(templateId, parent), m_next(next), m_prev(prev) {
        MakePage(this);
    }
    int GetNextPageIndex() override { return m_next; }
    int GetPrevPageIndex() override { return m_prev; }

private:
    int m_next;
    int m_prev;
};

}  // namespace

COpenDiskImageErrorManageDlg::COpenDiskImageErrorManageDlg(QWidget* parent, IToolPrompter* prompter)
    : CInterfaceDialog(315, parent), m_prompter(prompter) {
    MakePage(this);
    m_list = new QTableWidget(0, 3, this);
    m_list->setObjectName(QStringLiteral("list1105"));
    m_list->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("slice"), QStringLiteral("Location")});
    m_list->setColumnWidth(0, 20);
    m_list->setColumnWidth(1, 80);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->hide();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The cells are the page's data, read back by RowNumbers, Recompute and WriteSliceList, so the
    // user must not edit them by hand.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->setGeometry(20, 8, 440, 124);
    m_add = MakeToolButton(this, 1156, QSize(110, 28), QStringLiteral("Add slice"), QStringLiteral("list-add"));
    m_remove = MakeToolButton(this, 1167, QSize(110, 28), QStringLiteral("Remove"), QStringLiteral("list-remove"));
    m_locate = MakeToolButton(this, 1169, QSize(110, 28), QStringLiteral("Locate slice"), QStringLiteral("edit-find"));
    m_add->move(475, 10);
    m_remove->move(475, 50);
    m_locate->move(475, 90);
    connect(m_list, &QTableWidget::cellClicked, this, [this](int row, int) { SelectRow(row); });
    connect(m_add, &QAbstractButton::clicked, this, &COpenDiskImageErrorManageDlg::OnAdd);
    connect(m_remove, &QAbstractButton::clicked, this, &COpenDiskImageErrorManageDlg::OnRemove);
    connect(m_locate, &QAbstractButton::clicked, this, &COpenDiskImageErrorManageDlg::OnLocate);
}

int COpenDiskImageErrorManageDlg::Rows() const { return m_list->rowCount(); }

// Reads the slice numbers from column 0 instead of using row indexes, because the remaining rows
// are not renumbered when one is removed.
std::vector<int> COpenDiskImageErrorManageDlg::RowNumbers() const {
    std::vector<int> numbers;
    for (int r = 0; r < m_list->rowCount(); ++r) numbers.push_back(m_list->item(r, 0)->text().toInt());
    return numbers;
}

// Also drops the repaired flag, which OnTimer would otherwise keep reading to enable Next after
// the user has left the page. m_listPath stays until the next load sets it.
void COpenDiskImageErrorManageDlg::Clear() {
    m_list->setRowCount(0);
    m_names.clear();
    m_expected = 0;
    m_selected = -1;
    m_repaired = false;
}

// Replaces the three cells of an existing row; the table owns the new items and deletes the old
// ones. To add a slice, insert the row first, as setItem does not create one.
void COpenDiskImageErrorManageDlg::SetRow(int row, int number, bool valid, const std::string& path) {
    m_list->setItem(row, 0, new QTableWidgetItem(QString::number(number)));
    // Recompute reads a row's validity back from this text, so the literal VALID has to stay the
    // same in both places.
    m_list->setItem(row, 1, new QTableWidgetItem(valid ? QStringLiteral("VALID") : QStringLiteral("INVALID")));
    m_list->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(path)));
}

// Makes one row per line of the list, numbered from 0 in file order, and marks a row valid when
// its line is well formed and its file opens. It then records the expected names of the slices
// after the last line, so that NumberOfName knows them: with 2 lines and expected 4, rows 0 and 1
// appear and the names for 2 and 3 are recorded. An unreadable list leaves the table empty and the
// names start at 0. kImageMaxSlices bounds that loop if the header's count is huge.
void COpenDiskImageErrorManageDlg::LoadSliceList(const std::string& listPath, const std::string& indexPath,
                                                 u32 expected) {
    Clear();
    m_listPath = listPath;
    m_expected = expected;
    std::vector<std::string> lines;
    if (ReadImageSliceList(listPath, &lines)) {
        for (const std::string& line : lines) {
            const int row = m_list->rowCount();
            m_list->insertRow(row);
            // When two lines give the same slice name, the later row's number replaces the earlier
            // one.
            m_names[SliceFileName(line)] = row;
            SetRow(row, row, IsSliceListLine(line) && SliceFileOpens(line), line);
        }
    }
    // The names the writer gives the slices of this image, for the lines that are missing.
    for (u32 k = static_cast<u32>(m_list->rowCount()); k < expected && k < kImageMaxSlices; ++k)
        m_names.emplace(SliceFileName(ImageSliceName(indexPath, k)), static_cast<int>(k));
    // No row is selected after a load, so the two actions that need one start disabled until
    // SelectRow is called.
    m_remove->setEnabled(false);
    m_locate->setEnabled(false);
    Recompute();
}

// The names learned in LoadSliceList come first, so a listed slice keeps its number whatever its
// name looks like. Only an unknown name has its number worked out from the name itself.
int COpenDiskImageErrorManageDlg::NumberOfName(const std::string& name) const {
    const auto found = m_names.find(name);
    if (found != m_names.end()) return found->second;
    return SliceNumberFromName(name);
}

void COpenDiskImageErrorManageDlg::SelectRow(int row) {
    m_remove->setEnabled(true);
    m_locate->setEnabled(true);
    // An index outside the table leaves the earlier selection as it was.
    if (row >= 0 && row < m_list->rowCount()) m_selected = row;
}

// Derives the repaired flag from the table's numbers and valid marks and the header's count. It
// must run after each change to the rows, because OnTimer and OnNext see only the stored flag.
void COpenDiskImageErrorManageDlg::Recompute() {
    std::vector<bool> present;
    for (int r = 0; r < m_list->rowCount(); ++r) present.push_back(m_list->item(r, 1)->text() == QStringLiteral("VALID"));
    m_repaired = SliceRowsRepaired(RowNumbers(), present, m_expected);
}

// Removes the row but keeps its entry in m_names. If the last of rows 0 to 2 is removed, a file of
// the same name still maps to 2, which equals the new row count, so OnAdd takes it back.
void COpenDiskImageErrorManageDlg::OnRemove() {
    if (m_selected < 0 || m_selected >= m_list->rowCount()) return;
    m_list->removeRow(m_selected);
    // The Remove and Locate buttons stay enabled, so this reset is what makes a further click do
    // nothing until another row is chosen.
    m_selected = -1;
    Recompute();
}

// Points the selected row at another file. The number found for the chosen name must equal the
// row's number; a file that belongs to another slice is ignored without a message. A file with a
// fitting name that fails the line or open check brings up the message. In both cases the row
// keeps its old path.
void COpenDiskImageErrorManageDlg::OnLocate() {
    if (m_selected < 0 || m_selected >= m_list->rowCount()) return;
    const std::string chosen =
        m_prompter->OpenFileName(this, QString::fromLatin1(kSliceFilter), QStringLiteral("*.vmg")).toStdString();
    if (chosen.empty()) return;
    const int number = m_list->item(m_selected, 0)->text().toInt();
    if (NumberOfName(SliceFileName(chosen)) != number) return;
    if (!IsSliceListLine(chosen) || !SliceFileOpens(chosen)) {
        m_prompter->MessageBox(this, QString::fromLatin1(kInvalidFileText), PROMPT_OK | PROMPT_ICON_EXCLAMATION);
        return;
    }
    SetRow(m_selected, number, true, chosen);
    Recompute();
}

// A new slice is appended at the end, so its number must equal the current row count: with rows 0
// and 1 present, only a file whose name maps to 2 is taken. The other checks are those of
// OnLocate.
void COpenDiskImageErrorManageDlg::OnAdd() {
    const std::string chosen =
        m_prompter->OpenFileName(this, QString::fromLatin1(kSliceFilter), QStringLiteral("*.vmg")).toStdString();
    if (chosen.empty()) return;
    const int row = m_list->rowCount();
    if (NumberOfName(SliceFileName(chosen)) != row) return;
    if (!IsSliceListLine(chosen) || !SliceFileOpens(chosen)) {
        m_prompter->MessageBox(this, QString::fromLatin1(kInvalidFileText), PROMPT_OK | PROMPT_ICON_EXCLAMATION);
        return;
    }
    m_list->insertRow(row);
    SetRow(row, row, true, chosen);
    Recompute();
}

// Writes the paths in row order to the file given to LoadSliceList. The valid marks are not looked
// at here; OnNext calls this only once Repaired() is true.
bool COpenDiskImageErrorManageDlg::WriteSliceList(std::string* error) {
    std::vector<std::string> paths;
    for (int r = 0; r < m_list->rowCount(); ++r) paths.push_back(m_list->item(r, 2)->text().toStdString());
    return WriteImageSliceList(m_listPath, paths, error);
}

// A null prompter is replaced by the default one before the error page receives it. All four pages
// must be stored in m_pages before ShowPageIndex runs, since it touches each of them.
COpenDiskImageMasterDlg::COpenDiskImageMasterDlg(IToolPrompter* prompter, QWidget* parent)
    : CInterfaceDialog(309, parent), m_prompter(prompter != nullptr ? prompter : &DefaultToolPrompter()) {
    setWindowTitle(QStringLiteral("Open Disk Image"));
    setObjectName(QStringLiteral("OpenDiskImageMasterDlg"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToolColor(kPageGround));
    setPalette(pal);
    setFixedSize(600, 250);
    m_header = new CDIskImagePublicDlg(this);
    m_header->setGeometry(0, 0, 600, 60);
    QFont bold = DialogFont();
    bold.setBold(true);

    auto* info = new PlainPage(310, this, kPath, -1);
    Text(info, QStringLiteral("Welcome to Open Disk Image Wizard"), 40, 20, 400)->setFont(bold);
    Text(info, QStringLiteral("To continue,click next"), 40, 70, 300);
    // The next page is -1 because what follows the path page depends on the result of OpenImage.
    auto* path = new PlainPage(311, this, -1, kInfo);
    Text(path, QStringLiteral("Disk Image file name:"), 40, 50, 140);
    m_pathEdit = new QLineEdit(path);
    m_pathEdit->setObjectName(QStringLiteral("edit1166"));
    m_pathEdit->setGeometry(180, 48, 290, 22);
    m_browse = MakeToolButton(path, 1009, QSize(80, 24), QStringLiteral("PATH>>>"), QString());
    m_browse->move(480, 47);
    m_error = new COpenDiskImageErrorManageDlg(this, m_prompter);
    auto* success = new PlainPage(316, this, 0, 0);
    Text(success, QStringLiteral("Disk image opened successfully"), 40, 16, 400)->setFont(bold);
    Text(success, QStringLiteral("You can start working with opened Disk image in the list"), 40, 50, 500);
    Text(success, QStringLiteral("Click Next to close wizard"), 40, 84, 400);
    m_pages[kInfo] = info;
    m_pages[kPath] = path;
    m_pages[kError] = m_error;
    m_pages[kSuccess] = success;

    m_back = MakeToolButton(this, 1001, QSize(90, 30), QStringLiteral("Back"), QStringLiteral("go-previous"));
    m_next = MakeToolButton(this, 1002, QSize(90, 30), QStringLiteral("Next"), QStringLiteral("go-next"));
    m_cancel = MakeToolButton(this, 2, QSize(90, 30), QStringLiteral("Cancel"), QStringLiteral("dialog-cancel"));
    m_back->move(300, 210);
    m_next->move(396, 210);
    m_cancel->move(500, 210);
    connect(m_next, &QAbstractButton::clicked, this, &COpenDiskImageMasterDlg::OnNext);
    connect(m_back, &QAbstractButton::clicked, this, &COpenDiskImageMasterDlg::OnBack);
    connect(m_cancel, &QAbstractButton::clicked, this, &COpenDiskImageMasterDlg::reject);
    connect(m_browse, &QAbstractButton::clicked, this, &COpenDiskImageMasterDlg::OnBrowse);
    // textEdited is sent for typing but not for setText, so a path filled in by OnBrowse brings up
    // no message.
    connect(m_pathEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.size() > 200)
            m_prompter->MessageBox(this, QStringLiteral("The length is enough!"), PROMPT_OK | PROMPT_ICON_EXCLAMATION);
    });
    connect(&m_timer, &QTimer::timeout, this, &COpenDiskImageMasterDlg::OnTimer);
    // Two polls a second, so Next can lag behind a repair by about half a second.
    m_timer.start(500);
    ShowPageIndex(kInfo);
    m_back->setEnabled(false);
    m_header->SetTitle(QStringLiteral("Open Disk Image Wizard"));
}

std::string COpenDiskImageMasterDlg::IndexPath() const { return m_pathEdit->text().toStdString(); }

void COpenDiskImageMasterDlg::ShowPageIndex(int index) {
    m_current = index;
    for (int i = 0; i < 4; ++i) m_pages[i]->setVisible(i == index);
}

void COpenDiskImageMasterDlg::OnBrowse() {
    QString name = m_prompter->OpenFileName(this, QStringLiteral("QMT ImageFile(*.vmk)"), QString());
    // A bare pattern is treated as an empty answer, and an empty answer replaces whatever path
    // stood in the field.
    if (name == QStringLiteral("*.vmk")) name.clear();
    m_pathEdit->setText(name);
}

// Does nothing until OpenImage has run once. After that either flag enables Next; when neither
// holds, Next is disabled on the error page only, so that a path can still be submitted again from
// the path page.
void COpenDiskImageMasterDlg::OnTimer() {
    if (!m_attempted) return;
    if (m_error->Repaired() || m_nextAllowed) {
        m_next->setEnabled(true);
    } else if (m_current == kError) {
        m_next->setEnabled(false);
    }
}

void COpenDiskImageMasterDlg::OnNext() {
    // Enabled before the switch, because the branches that reach the success page turn it off
    // again.
    m_back->setEnabled(true);
    switch (m_current) {
        case kInfo:
            ShowPageIndex(kPath);
            m_header->SetTitle(QStringLiteral("Open Disk Image File(.vmk)"));
            break;
        case kPath:
            OpenImage();
            break;
        case kError: {
            // A row may have been removed since the last timer tick while Next was still enabled,
            // so the state is checked again here.
            if (!m_error->Repaired()) {
                m_next->setEnabled(false);
                return;
            }
            std::string error;
            // After a write error the page stays open with its rows kept, so Next can be tried
            // again.
            if (!m_error->WriteSliceList(&error)) {
                m_prompter->MessageBox(this, QStringLiteral("The slice list could not be written: %1").arg(QString::fromStdString(error)),
                                       PROMPT_OK | PROMPT_ICON_EXCLAMATION);
                return;
            }
            m_back->setEnabled(false);
            ShowPageIndex(kSuccess);
            m_header->SetTitle(QStringLiteral("Disk Image Wizard"));
            break;
        }
        case kSuccess:
            // This flag is the success signal. The qualified call below skips the wizard's own
            // reject(), which would ask whether to cancel, so exec() returns Rejected here as
            // well.
            m_opened = 1;
            QDialog::reject();
            break;
        default:
            break;
    }
}

void COpenDiskImageMasterDlg::OnBack() {
    if (m_current == kInfo || m_current == kSuccess) return;
    const int prev = m_pages[m_current]->GetPrevPageIndex();
    ShowPageIndex(prev);
    if (prev == kInfo) {
        m_header->SetTitle(QStringLiteral("Open Disk Image Wizard"));
        m_back->setEnabled(false);
    } else if (prev == kPath) {
        m_header->SetTitle(QStringLiteral("Open Disk Image File(.vmk)"));
        // The error page may have disabled Next, and once its repaired flag is cleared below, the
        // timer alone would not enable it again.
        m_next->setEnabled(true);
        m_error->Clear();
    }
}

// A malformed line outranks a missing slice: after the first slice that does not open, the loop
// opens no more files but still tests each line. With expected 3, three lines of which one file
// does not open give 0, and so do two good lines. An empty or unreadable list gives -1.
int COpenDiskImageMasterDlg::CheckSlices(const std::string& listPath, u32 expected) {
    std::vector<std::string> lines;
    if (!ReadImageSliceList(listPath, &lines) || lines.empty()) return -1;
    bool all = lines.size() == expected;
    for (const std::string& line : lines) {
        if (!IsSliceListLine(line)) return -1;
        all = all && SliceFileOpens(line);
    }
    return all ? 1 : 0;
}

// Checks in stages: suffix and header, then a readable list, then the slices themselves. The
// length test comes before the suffix comparison because size() - 4 is unsigned and would wrap on
// a path shorter than four characters. Missing slices lead to the error page, and the other
// failures leave the user on the path page for another try.
void COpenDiskImageMasterDlg::OpenImage() {
    m_attempted = true;
    m_formatError = false;
    const std::string index = IndexPath();
    u32 expected = 0;
    // ".vmk" is compared byte for byte.
    if (index.size() < 4 || index.compare(index.size() - 4, 4, ".vmk") != 0 ||
        !ReadImageHeaderSliceCount(index, &expected)) {
        m_nextAllowed = true;
        ShowPageIndex(kPath);
        m_prompter->MessageBox(this, QStringLiteral("Can't open or it is not an Image File, please check the file!"),
                               PROMPT_OK | PROMPT_ICON_EXCLAMATION);
        return;
    }
    // Swaps the last four characters: disk.vmk has 8, the first 4 are kept, and the result is
    // disk.vmh.
    const std::string list = index.substr(0, index.size() - 4) + ".vmh";
    std::vector<std::string> lines;
    // Read here only to give an unreadable list its own message; CheckSlices reads the file again.
    if (!ReadImageSliceList(list, &lines)) {
        m_prompter->MessageBox(this, QStringLiteral("Have not found vmh file, please check the path!"),
                               PROMPT_OK | PROMPT_ICON_EXCLAMATION);
        ShowPageIndex(kPath);
        m_header->SetTitle(QStringLiteral("Open Disk Image File(.vmk)"));
        return;
    }
    const int check = CheckSlices(list, expected);
    if (check == 1) {
        m_back->setEnabled(false);
        m_nextAllowed = true;
        ShowPageIndex(kSuccess);
        m_header->SetTitle(QStringLiteral("Open Disk Image Wizard"));
    } else if (check < 0) {
        m_formatError = true;
        m_prompter->MessageBox(this, QStringLiteral("File error! please check the it!"), PROMPT_OK | PROMPT_ICON_EXCLAMATION);
        ShowPageIndex(kPath);
    } else {
        // Must be false on the error page, so that only Repaired() can enable Next there.
        m_nextAllowed = false;
        ShowPageIndex(kError);
        m_header->SetTitle(QStringLiteral("Correct error in Disk Image Configuration"));
        m_error->LoadSliceList(list, index, expected);
        m_next->setEnabled(false);
    }
}

// The Cancel button is connected to this override. Only an OK answer closes the wizard; any other
// leaves it on its current page.
void COpenDiskImageMasterDlg::reject() {
    if (m_prompter->MessageBox(this, QStringLiteral("Cancel Wizard ?"), kPromptOkCancel | PROMPT_ICON_QUESTION) ==
        PROMPT_ANSWER_OK)
        QDialog::reject();
}

// Enter clicks the focused button and is not passed on, so with the focus in the path field it
// does nothing. Escape is swallowed on the path and error pages, where a path or repairs could be
// lost, and goes to the base class on the others.
void COpenDiskImageMasterDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F1:
            ShowHelpTopic(20);
            return;
        case Qt::Key_Escape:
            if (m_current == kPath || m_current == kError) return;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (auto* b = qobject_cast<QAbstractButton*>(focusWidget())) b->click();
            return;
        default:
            break;
    }
    CInterfaceDialog::keyPressEvent(event);
}
