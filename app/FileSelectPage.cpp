/*
 * Runs the page on which found files are browsed, searched, previewed and recovered one at a time.
 * SetTree lends it a node tree, which the folder tree and both file lists share until Reset drops
 * every pointer to it; nothing here frees a node. Button clicks and list signals lead to the On...
 * handlers, which take the selected node of the list in question and put questions to the user
 * through Say or a modal dialog. Checks made in either list or in the folder tree come back to
 * RefreshTotals, which counts the whole tree again. File dialogs, viewers and the free-space query
 * go through replaceable function members, whose defaults the constructor sets.
 */
#include "app/FileSelectPage.h"

#include <sys/statvfs.h>

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <stdexcept>

#include "app/controllers/FileSelectController.h"
#include "app/controllers/SaveControllers.h"
#include "app/controllers/WizardContext.h"
#include "app/controllers/WizardPageController.h"
#include "app/dialogs/SingleFileDialogs.h"
#include "app/dialogs/WizardPrompter.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "platform/Log.h"
#include "resources/Colors.h"
#include "resources/Strings.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/CompoundFile.h"
#include "ui/controls/DisplayFormat.h"
#include "ui/controls/DocumentViewer.h"
#include "ui/controls/FilePreviewDlg.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/FileTreeCtrl.h"
#include "ui/controls/FileTypeNames.h"
#include "ui/controls/RtfPreview.h"
#include "ui/controls/RtfReader.h"
#include "ui/controls/TabCtrlPlus.h"
#include "ui/controls/TempPathName.h"
#include "ui/controls/VolumePaths.h"
#include "ui/tools/FindFileDlg.h"
#include "ui/tools/SearchFileDlg.h"

namespace {

// COLORREF order, with red in the low byte, so it has to go through ColorFromColorref before
// painting.
constexpr u32 kPageGround = 0xFFE5BC;
constexpr u16 kDirectoryAttribute = 0x10;
constexpr u16 kEncryptedAttribute = 0x40;
constexpr u64 kLargestPreview = 0x6400000;  // 100 MiB
// A bit of the GetValidFields mask, unlike the two attribute bits above, which are tested against
// GetAttributes.
constexpr u32 kValidSize = 0x02;

QString NameOf(const CFileNode* node) { return NodeName(node); }

// A written file's attributes back to normal: readable and writable by its owner.
void NormalAttributes(const QString& path) {
    // The owner bits are added to the permissions already there, so group and other access stays
    // as it was.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The wizard's message boxes; null when the page stands without a wizard (a box of its own then).
IPrompter* CurrentPrompter() {
    try {
        return &WizardContext::Current().Prompter();
    } catch (const std::logic_error&) {
        return nullptr;
    }
}

}  // namespace

// On failure *freeBytes is left untouched, so the caller must give it a value first. f_bavail
// counts blocks of f_frsize bytes; f_bsize stands in where that field is 0. Both factors are
// widened to 64 bits before the multiplication, so it cannot overflow in a narrower type.
bool FreeBytesOfFolder(const std::string& folder, u64* freeBytes) {
    struct statvfs s {};
    if (::statvfs(folder.c_str(), &s) != 0) return false;
    *freeBytes = static_cast<u64>(s.f_bavail) * static_cast<u64>(s.f_frsize != 0 ? s.f_frsize : s.f_bsize);
    return true;
}

// For "a.tar.gz" of type "Archive" the last dot counts: the filter begins "Archive (*.gz)" and the
// default suffix is "gz". For "README" there is no dot, so the whole name serves for both:
// "(*README)" and "README".
SaveFileChoice SaveFileChoiceFor(const QString& fileName, const QString& typeName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? fileName : fileName.mid(dot);
    SaveFileChoice choice;
    choice.defaultSuffix = dot < 0 ? fileName : fileName.mid(dot + 1);
    choice.filter = QStringLiteral("%1 (*%2);;All Files (*.*)").arg(typeName, ext);
    return choice;
}

// The result doubles as the string id that OnPreview shows. The size is tested for 0 before its
// valid bit is looked at, so an entry of size 0, even a directory, answers 268. The limit itself
// still passes: exactly 0x6400000 bytes are accepted, one more gives 271.
int PreviewRefusal(const CFileNode* node) {
    const IFileProperties* p = node != nullptr ? node->m_pProperties : nullptr;
    if (p == nullptr || p->GetSize() == 0) return 268;
    const u32 valid = p->GetValidFields();
    if (!(valid & VALID_ATTRIBUTES)) return 0;
    if (p->GetAttributes() & kDirectoryAttribute) return 269;
    if (p->GetAttributes() & kEncryptedAttribute) return 270;
    if (!(valid & kValidSize)) return 0;
    if (p->GetSize() > kLargestPreview) return 271;
    return 0;
}

// The fixed text takes 16 characters, so a pattern of up to 14 fits the first form. From 15 on the
// second form is used, which cuts the pattern only beyond 26 characters.
QString SearchTabCaption(const QString& pattern) {
    const QString caption = QStringLiteral("Search Files (%1) ").arg(pattern);
    if (caption.size() <= 30) return caption;
    return QStringLiteral("Search Files (%1...)").arg(pattern.left(26));
}

// ---------------------------------------------------------------------------------------------

CFileSelectPage::CFileSelectPage(QWidget* parent)
    : CWizardPage(PAGE_FILE_SELECT, kWindowId, parent),
      m_tabs(new CTabCtrlPlus(this)),
      m_find(new CButtonPlus(180, 181, 182, 183, this)),
      m_search(new CButtonPlus(184, 185, 186, 187, this)),
      m_preview(new CButtonPlus(188, 189, 190, 191, this)),
      m_browser(new CFileSelectCtrlContainer),
      m_searchList(new CFileListCtrl) {
    // DrawPage leaves the side margins and the area above y = 41 unpainted, so Qt must still fill
    // in what lies behind the page.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_font = QFont(QStringLiteral("Liberation Sans"));
    m_font.setStyleHint(QFont::SansSerif);
    m_font.setPixelSize(15);
    m_font.setWeight(QFont::Normal);

    m_tabs->setObjectName(QStringLiteral("FoundFilesTabs"));
    m_tabs->AddPage(m_browser);
    for (CFileListCtrl* list : {BrowseList(), m_searchList}) {
        list->CreateViewButton();
        list->CreateSelectButton();
        list->CreateDeselectButton();
        list->CreateStateButton();
        ConnectList(list);
    }
    connect(m_browser->TreePane(), &CFileTreeCtrl::checksChanged, this, &CFileSelectPage::RefreshTotals);
    // The second page gets no tab here; OnSearch inserts it at index 1 once there are results.
    // CurrentList, OnFind and OnLocate rely on that index.
    m_tabs->AddPage(m_searchList);
    m_tabs->InsertTab(QStringLiteral("Files"), 0);
    m_tabs->SetCurSel(0);
    // Connected after SetCurSel, so choosing the first tab here cannot run OnTabChanged while the
    // page is still being built.
    connect(m_tabs, &CTabCtrlPlus::tabChanged, this, &CFileSelectPage::OnTabChanged);

    m_find->SetControlId(kFindCommand);
    m_search->SetControlId(kSearchCommand);
    m_preview->SetControlId(kPreviewCommand);
    m_find->move(40, 0);
    m_search->move(186, 0);
    m_preview->move(300, 0);
    connect(m_find, &QAbstractButton::clicked, this, &CFileSelectPage::OnFind);
    connect(m_search, &QAbstractButton::clicked, this, &CFileSelectPage::OnSearch);
    connect(m_preview, &QAbstractButton::clicked, this, &CFileSelectPage::OnPreview);

    m_runModal = [](QDialog* dialog) { return dialog->exec(); };
    m_chooseSaveFile = [this](const SaveFileChoice& choice, const QString& fileName, QString* path) {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(choice.filter);
        // Qt appends this suffix when the user types a name without one.
        dialog.setDefaultSuffix(choice.defaultSuffix);
        dialog.selectFile(fileName);
        // The list is tested for being empty before front() is used; on a false return *path stays
        // unchanged.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        *path = dialog.selectedFiles().front();
        return true;
    };
    m_openWithViewer = [](const QString& path, const QString& title) { OpenWithDocPeek(path, title); };
    m_freeSpace = FreeBytesOfFolder;
    m_selection = LoadString(272);
}

// Although Reset is virtual, a call from the destructor runs this class's own version.
CFileSelectPage::~CFileSelectPage() {
    // The lists let go of the nodes (and their loaders stop) before anything else goes.
    Reset();
}

CFileListCtrl* CFileSelectPage::BrowseList() const { return m_browser->ListPane(); }

CFileListCtrl* CFileSelectPage::CurrentList() const { return m_tabs->GetCurSel() == 1 ? m_searchList : BrowseList(); }

// Menu requests and activation go through OnCommand by command id. The row number sent by
// itemActivated is dropped: the preview works on the selected row of the list on the current tab.
void CFileSelectPage::ConnectList(CFileListCtrl* list) {
    connect(list, &CFileListCtrl::checksChanged, this, &CFileSelectPage::RefreshTotals);
    connect(list, &CFileListCtrl::itemActivated, this, [this](int) { OnCommand(kPreviewCommand); });
    connect(list, &CFileListCtrl::previewRequested, this, [this] { OnCommand(kPreviewCommand); });
    connect(list, &CFileListCtrl::recoveryRequested, this, [this] { OnCommand(kRecoveryCommand); });
    connect(list, &CFileListCtrl::locateRequested, this, [this] { OnCommand(kLocateCommand); });
}

// True says that the id belongs to this page, even when the handler then refused or the user
// cancelled.
bool CFileSelectPage::OnCommand(int commandId) {
    switch (commandId) {
    case kFindCommand: OnFind(); return true;
    case kSearchCommand: OnSearch(); return true;
    case kPreviewCommand: OnPreview(); return true;
    case kRecoveryCommand: OnRecoverOneFile(); return true;
    case kLocateCommand: OnLocate(); return true;
    default: return false;
    }
}

// The const_cast is there because this const method needs GetController. The dynamic_cast yields
// null both for no controller and for one of another kind, so callers receive a null device in
// those cases.
IStorageDevice* CFileSelectPage::SourceDevice() const {
    auto* controller = dynamic_cast<CFileSelectController*>(const_cast<CFileSelectPage*>(this)->GetController());
    return controller != nullptr ? controller->GetSourceDevice() : nullptr;
}

// Returns the button the user chose, which matters for yes/no questions. The UTF-8 text is held in
// a local because constData points into it for as long as the box is open.
int CFileSelectPage::Say(int stringId, u32 style) {
    const QByteArray text = LoadString(stringId).toUtf8();
    IPrompter* prompter = CurrentPrompter();
    if (prompter != nullptr) return prompter->MessageBox(this, text.constData(), kPromptCaption, style);
    QtWizardPrompter boxes;
    return boxes.MessageBox(this, text.constData(), kPromptCaption, style);
}

void CFileSelectPage::OnSizePage(int cx, int cy) {
    // The tabs sit 6 pixels inside the panel and end 26 pixels above the page's bottom, where
    // DrawPage puts the totals. A page of 800 by 600 gives a width of 702 and a height of 510, so
    // the tabs end at y = 574. The lower bound of 0 keeps a tiny page from producing negative
    // sizes.
    m_tabs->setGeometry(49, 64, std::max(0, cx - 98), std::max(0, cy - 90));
    m_tabs->update();
}

void CFileSelectPage::DrawPage(QPainter& p) {
    const int w = width();
    const int h = height();
    const QColor ground = ColorFromColorref(kPageGround);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawRoundedRect(QRectF(43, 41, std::max(0, w - 86), std::max(0, h - 41)), 5, 5);
    p.setRenderHint(QPainter::Antialiasing, false);
    // This plain rectangle covers the rounded one from y = 60 down, which squares off its lower
    // corners and leaves only the top two round.
    p.drawRect(QRect(43, 60, std::max(0, w - 86), std::max(0, h - 60)));
    p.setFont(m_font);
    p.setPen(Qt::black);
    p.drawText(QRect(56, 44, std::max(0, w - 112), 18), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, LoadString(263));
    const QRect bottom(56, h - 26, std::max(0, w - 112), 26);
    p.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_totals);
    p.drawText(bottom, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_selection);
    p.restore();
    IWizardPageController* controller = const_cast<CFileSelectPage*>(this)->GetController();
    const int mode = controller != nullptr ? controller->GetRecoveryMode() : RECOVERY_MODE_NONE;
    // A missing controller or any mode other than these three gives 0, and no title is drawn.
    const int title = mode == RECOVERY_MODE_DELETED ? 264 : mode == RECOVERY_MODE_COMPLETE ? 265 : mode == RECOVERY_MODE_PARTITION ? 266 : 0;
    if (title != 0) {
        p.setPen(Qt::black);
        p.drawText(QRect(56, 44, std::max(0, w - 112), 18), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, LoadString(title));
    }
}

void CFileSelectPage::SetTree(CFileSystemNode* root) {
    // The old tree is let go before the new one is taken, so no list ever mixes nodes of both. A
    // null root stops here and leaves the page without a tree.
    Reset();
    if (root == nullptr) return;
    IStorageDevice* device = SourceDevice();
    BrowseList()->SetSourceDevice(device);
    m_searchList->SetSourceDevice(device);
    m_pTree = root;
    BrowseList()->m_pRoot = root;
    m_searchList->m_pRoot = root;
    m_browser->TreePane()->SetRootNode(root);
    NodeStatistics statistics;
    root->GetStatistics(&statistics);
    m_totals = QStringLiteral("Total %1 in %2 files").arg(FormatByteSize(static_cast<i64>(statistics.u64Bytes))).arg(statistics.dwFiles);
    m_selection = LoadString(272);
    // A second tab can only hold the results of a search in the previous tree, so it goes with
    // that tree.
    if (m_tabs->TabCount() >= 2) m_tabs->RemoveTab(1);
    update();
}

void CFileSelectPage::Reset() {
    // The lists first: their reset returns once no thumbnail loader holds a node of the tree.
    BrowseList()->Reset();
    m_searchList->Reset();
    m_browser->TreePane()->SetRootNode(nullptr);
    BrowseList()->m_pRoot = nullptr;
    m_searchList->m_pRoot = nullptr;
    // Cleared last; from here on RefreshTotals no longer touches the nodes, and a late check
    // signal only causes a repaint.
    m_pTree = nullptr;
}

// Both texts are counted afresh from the root instead of adjusted by differences, so it does not
// matter which list or tree changed the checks. Without a tree the old texts stay.
void CFileSelectPage::RefreshTotals() {
    if (m_pTree != nullptr) {
        NodeStatistics s;
        m_pTree->GetStatistics(&s);
        m_totals = QStringLiteral("Total %1 in %2 files").arg(FormatByteSize(static_cast<i64>(s.u64Bytes))).arg(s.dwFiles);
        m_selection = QStringLiteral("Selected %1 in %2 files").arg(FormatByteSize(static_cast<i64>(s.u64CheckedBytes))).arg(s.dwCheckedFiles);
    }
    update();
}

void CFileSelectPage::OnTabChanged() {
    RefreshTotals();
    if (m_tabs->GetCurSel() == 0) {
        // Checks made among the results change the folders' states and the files shown here.
        m_browser->TreePane()->RefreshCheckIcons();
        BrowseList()->RefreshView();
    }
}

void CFileSelectPage::OnFind() {
    const bool results = m_tabs->GetCurSel() == 1;
    // On the results tab the dialog gets no tree, just the results list; on the Files tab it gets
    // the tree and the browse list.
    CFindFileDlg dialog(results ? nullptr : m_pTree, results ? m_searchList : BrowseList(), CurrentPrompter(), this);
    connect(&dialog, &CFindFileDlg::helpRequested, this, &CFileSelectPage::RequestHelp);
    m_runModal(&dialog);
}

void CFileSelectPage::RequestHelp(u32 topicId) {
    try {
        WizardContext::Current().Sheet().ShowHelpTopic(topicId);
    } catch (const std::logic_error&) {
    }
}

void CFileSelectPage::OnSearch() {
    CFileNode* folder = BrowseList()->m_pFolder;
    // Declared before the dialog, which holds its address, so that it is destroyed after the
    // dialog.
    SearchHitList hits;
    CSearchFileDlg dialog(folder, m_pTree, &hits, CurrentPrompter(), this);
    connect(&dialog, &CSearchFileDlg::helpRequested, this, &CFileSelectPage::RequestHelp);
    // Earlier results are replaced only when the dialog is accepted; a cancelled search leaves the
    // old tab and its list in place.
    if (m_runModal(&dialog) == QDialog::Accepted) {
        if (m_tabs->TabCount() >= 2) m_tabs->RemoveTab(1);
        if (m_tabs->InsertTab(SearchTabCaption(dialog.GetSearchPattern()), 1)) m_tabs->SetCurSel(1);
        m_searchList->ShowNodeList(m_pTree, hits.nodes);
    }
    // Auto select may have checked files: the totals, the folder states and both lists follow.
    m_browser->TreePane()->RefreshCheckIcons();
    BrowseList()->RefreshView();
    m_searchList->RefreshView();
    RefreshTotals();
}

CFileNode* CFileSelectPage::SelectedNodeOf(CFileListCtrl* list) const {
    const int index = list->GetSelectedIndex();
    return index < 0 ? nullptr : list->GetItemNode(index);
}

// Extracts the selected file to a temporary path, picks a viewer for it and deletes the temporary
// file once that viewer returns. Each exit after the extraction has started must delete the file
// too.
void CFileSelectPage::OnPreview() {
    CFileNode* node = SelectedNodeOf(CurrentList());
    if (node == nullptr) {
        Say(267, PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    if (const int refusal = PreviewRefusal(node)) {
        Say(refusal, PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    CTempPathNameSignle& temp = CTempPathNameSignle::GetInstance();
    const QString path = temp.MakeTempFileName();
    if (path.isEmpty()) return;
    {
        // The inner block ends the loading dialog before a viewer opens. A result other than 1
        // means there is no complete file to show.
        CPreviewLoadingDlg loading(SourceDevice(), node, path.toStdString());
        if (loading.Run() != 1) {
            temp.DeleteTempFile(path);
            return;
        }
    }
    NormalAttributes(path);
    const QString name = NameOf(node);
    // The temporary name is made without the found file's name, so these tests judge the extracted
    // file and not its original extension.
    if (IsRtfFile(path)) {
        CRtfPreviewerDlg viewer(this);
        viewer.SetFile(path, name);
        m_runModal(&viewer);
    } else if (IsOfficeDocument(path)) {
        m_openWithViewer(path, name);  // the viewer gets a copy of its own
    } else {
        const QString suffix = QFileInfo(name).suffix();
        // Reached only when the file was recognised neither as RTF nor as an Office document. If
        // the name still claims XLS or DOC, the user gets a message first, and the general viewer
        // opens all the same.
        if (suffix.compare(QLatin1String("XLS"), Qt::CaseInsensitive) == 0 ||
            suffix.compare(QLatin1String("DOC"), Qt::CaseInsensitive) == 0)
            Say(273, PROMPT_OK | PROMPT_ICON_EXCLAMATION);
        CFilePreViewDlg viewer(this);
        viewer.SetFile(path, name);
        m_runModal(&viewer);
    }
    temp.DeleteTempFile(path);
}

// Asks for a target and then checks, in this order, the source device, encryption support and free
// space. Nothing is written before all of these have passed, and the success message comes only
// after a run that returned 1.
void CFileSelectPage::OnRecoverOneFile() {
    CFileNode* node = SelectedNodeOf(CurrentList());
    if (node == nullptr || node->m_pProperties == nullptr) {
        Say(274, PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    const QString name = NameOf(node);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The lookup wants an extension with its dot: "photo.jpg" is looked up as ".jpg", and "README"
    // as ".README". An unknown type falls back to "File".
    QString typeName = RegisteredTypeName(dot < 0 ? QStringLiteral(".") + name : name.mid(dot));
    if (typeName.isEmpty()) typeName = QStringLiteral("File");
    QString chosen;
    if (!m_chooseSaveFile(SaveFileChoiceFor(name, typeName), name, &chosen) || chosen.isEmpty()) return;
    const std::string path = chosen.toStdString();

    CSaveFileController* save = nullptr;
    try {
        save = &WizardContext::Current().SaveFile();
    } catch (const std::logic_error&) {
        save = nullptr;
    }
    // Writing to the device being recovered can overwrite data not yet rescued, so the second
    // button is the default and any answer but yes stops. Without a wizard context there is no
    // controller to ask, and the question is skipped.
    if (save != nullptr && save->IsDriveOnSourceDevice(path) &&
        Say(275, PROMPT_YESNO | PROMPT_ICON_EXCLAMATION | PROMPT_DEFAULT_BUTTON2) != PROMPT_ANSWER_YES)
        return;

    const IFileProperties* p = node->m_pProperties;
    if ((p->GetValidFields() & VALID_ATTRIBUTES) && (p->GetAttributes() & kEncryptedAttribute)) {
        std::string root;
        // An encrypted file is refused only when the target's root is known and is not NTFS. If
        // the root cannot be found, recovery goes on.
        if (GetRootPath(path.c_str(), &root) != 0 && !root.empty() && !IsNtfsVolume(root.c_str())) {
            Say(278, PROMPT_OK | PROMPT_ICON_EXCLAMATION);
            return;
        }
    }

    // The free space of the file system that will hold the file: its folder's.
    u64 freeBytes = 0;
    // The folder is asked about because the chosen file need not exist yet, and statvfs fails on a
    // missing path.
    const std::string folder = QFileInfo(chosen).absolutePath().toStdString();
    if (!m_freeSpace(folder, &freeBytes)) {
        OutputDebugText("get disk free info failed.\n");
        // A failed query counts as no space at all, so the test below refuses every file larger
        // than 0 bytes.
        freeBytes = 0;
    }
    if (freeBytes < p->GetSize()) {
        Say(276, PROMPT_OK | PROMPT_ICON_EXCLAMATION);
        return;
    }

    CRBClickRecoverFileDlg recovering(SourceDevice(), node, path);
    if (recovering.Run() != 1) {
        // A failed or stopped run may have left a partial file, which is removed so that it cannot
        // pass for a recovered one.
        if (QFileInfo::exists(chosen)) {
            NormalAttributes(chosen);
            QFile::remove(chosen);
        }
        return;
    }
    NormalAttributes(chosen);
    Say(277, PROMPT_OK | PROMPT_ICON_INFORMATION);
}

// Works from the results tab only, and needs a node with a parent, since that folder is what gets
// selected in the tree.
void CFileSelectPage::OnLocate() {
    if (m_tabs->GetCurSel() != 1) return;
    CFileNode* node = SelectedNodeOf(m_searchList);
    if (node == nullptr || node->m_pParent == nullptr) return;
    CFileTreeCtrl* tree = m_browser->TreePane();
    tree->Tree()->SelectNodeItem(node->m_pParent);
    tree->RefreshCheckIcons();
    tree->Tree()->setFocus();
    // The tab changes before the file is located: OnTabChanged refreshes the browse list, and
    // LocateNode then works on the refreshed view.
    m_tabs->SetCurSel(0);
    BrowseList()->LocateNode(node);
}
