/*
 * Finds the next file whose name matches a typed mask and moves the selection to it, over a file
 * list and the folder tree linked to it. The dialog turns its edit and two check boxes into a
 * matcher and hands it to FindFileSearch, which sees list and tree only through the view
 * interface, so the same walk runs over another view too. The start node and the searched flag
 * outlive a press: they let the next Run tell a mask that matches nothing from a search that has
 * come round to where it began.
 */
#include "ui/tools/FindFileDlg.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <vector>

#include "app/controllers/WizardServices.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "resources/Strings.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/DialogUnits.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/FileTreeCtrl.h"
#include "ui/tools/match/FileMatchers.h"

namespace {

constexpr u16 kDirectoryAttribute = 0x10;

// Keeps nothing of the list but the folder count, so the other answers follow the control's
// current state. The child, sibling, parent, count and select methods go straight through m_pTree
// and need HasFolderTree to have answered true first.
class FileListFindView : public IFindFileView {
public:
    explicit FileListFindView(CFileListCtrl* list) : m_list(list) {}

    int ItemCount() override { return static_cast<int>(m_list->Items().size()); }
    int SelectedIndex() override { return m_list->GetSelectedIndex(); }
    CFileNode* ItemNode(int index) override { return m_list->GetItemNode(index); }
    bool LocateNode(CFileNode* node) override { return m_list->LocateNode(node); }

    // The pointer test comes first because Model() reads through m_pTree; a list without a tree
    // stops here.
    bool HasFolderTree() override { return m_list->m_pTree != nullptr && Model()->Root() != nullptr; }
    CFileNode* SelectedFolder() override { return HasFolderTree() ? m_list->m_pTree->SelectedNode() : nullptr; }
    CFileNode* FirstRootFolder() override { return HasFolderTree() ? Model()->ChildFolder(Model()->Root(), 0) : nullptr; }
    CFileNode* FirstChildFolder(CFileNode* folder) override { return Model()->ChildFolder(folder, 0); }
    CFileNode* NextSiblingFolder(CFileNode* folder) override {
        CFileNode* parent = folder->m_pParent;
        if (parent == nullptr) return nullptr;
        Model()->ChildFolderCount(parent);  // collects the siblings, so the folder has its row
        const int row = Model()->FolderRow(folder);
        return row < 0 ? nullptr : Model()->ChildFolder(parent, row + 1);
    }
    // The model's root is not a folder the user sees, so a top-level folder answers null. That
    // ends the climb in NextFolder before it would ask for siblings of the root.
    CFileNode* ParentFolder(CFileNode* folder) override {
        CFileNode* parent = folder->m_pParent;
        return parent == Model()->Root() ? nullptr : parent;
    }
    // The count is reused while the root pointer stays the same. The root itself is not counted: a
    // root holding A with a child A1, and B, gives 3. The explicit stack keeps deep trees off the
    // call stack.
    u64 FolderCount() override {
        CFileSystemNode* root = Model()->Root();
        if (root != m_countedRoot) {
            m_countedRoot = root;
            m_folders = 0;
            std::vector<CFileNode*> stack;
            if (root != nullptr) stack.push_back(root);
            while (!stack.empty()) {
                CFileNode* n = stack.back();
                stack.pop_back();
                for (CFileNode* c = n->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) {
                    if (!IsDirectoryNode(c)) continue;
                    ++m_folders;
                    stack.push_back(c);
                }
            }
        }
        return m_folders;
    }
    void SelectFolder(CFileNode* folder) override { m_list->m_pTree->Tree()->SelectNodeItem(folder); }

private:
    FolderTreeModel* Model() const { return m_list->m_pTree->Model(); }

    CFileListCtrl* m_list;
    CFileSystemNode* m_countedRoot = nullptr;
    u64 m_folders = 0;
};

}  // namespace

IFindFileView* NewFileListFindView(CFileListCtrl* list) { return new FileListFindView(list); }

// ---------------------------------------------------------------------------------------------

bool FindFileSearch::Qualifies(CFileNode* node) const {
    if (node == nullptr || node->m_pProperties == nullptr) return false;
    // Folders are left out, so a mask of * stops at files only.
    if (node->m_pProperties->GetAttributes() & kDirectoryAttribute) return false;
    return m_pMatcher != nullptr && MatchFileName(node->m_pProperties, *m_pMatcher);
}

CFileNode* FindFileSearch::SelectedOrFirstNode() {
    const int selected = m_view->SelectedIndex();
    if (selected >= 0) return m_view->ItemNode(selected);
    return m_view->ItemCount() > 0 ? m_view->ItemNode(0) : nullptr;
}

// Walks the shown list from the given index and selects the first match. The start node ends the
// walk whether or not it matches; only before the first search is complete (m_searched 0) may a
// matching start node still count as found.
FindFileSearch::ListAnswer FindFileSearch::SearchList(int first) {
    const int count = m_view->ItemCount();
    if (count == 0) return kListEnd;
    for (int i = std::max(first, 0); i < count; ++i) {
        CFileNode* node = m_view->ItemNode(i);
        if (Qualifies(node)) {
            m_view->LocateNode(node);
            return (node == m_pStartNode && m_searched == 1) ? kListStartReached : kListFound;
        }
        if (node != nullptr && node == m_pStartNode) return kListStartReached;
    }
    return kListEnd;
}

// Looks at the direct children without touching the selection, so folders with no match are passed
// over without being opened.
bool FindFileSearch::HasQualifyingChild(CFileNode* folder) const {
    for (CFileNode* c = folder->m_pFirstChild; c != nullptr; c = c->m_pNextSibling)
        if (Qualifies(c)) return true;
    return false;
}

// Pre-order step: the first child, else the next sibling of the folder or of its nearest ancestor
// that has one. With A holding A1 and A2, and then B, the steps run A, A1, A2, B and back to A.
CFileNode* FindFileSearch::NextFolder(CFileNode* folder) {
    if (CFileNode* child = m_view->FirstChildFolder(folder)) return child;
    for (CFileNode* up = folder; up != nullptr; up = m_view->ParentFolder(up))
        if (CFileNode* next = m_view->NextSiblingFolder(up)) return next;
    CFileNode* top = m_view->FirstRootFolder();
    // A tree of one lone folder answers null here; wrapping would only lead back to the same
    // folder.
    if (top != nullptr && (m_view->FirstChildFolder(top) != nullptr || m_view->NextSiblingFolder(top) != nullptr))
        return top;
    return nullptr;
}

FindFileSearch::Result FindFileSearch::Run(const CFileNameMatcher& matcher) {
    m_pMatcher = &matcher;
    // The same dead end means two things: no match at all on the first search, or a finished round
    // on a later one.
    const auto endAnswer = [this] { return m_searched == 1 ? kNoMore : kNotFound; };

    // 1. The rest of the shown list.
    switch (SearchList(m_view->SelectedIndex() + 1)) {
    case kListFound: return kFound;
    case kListStartReached: return endAnswer();
    case kListEnd: break;
    }
    // 2.
    if (m_pStartNode == nullptr) m_pStartNode = SelectedOrFirstNode();

    // 3. The folders of the tree, in pre-order from the selected one. With none selected the walk
    // starts at the first top-level folder, which is looked at first; a walk never takes more
    // steps than the tree has folders, so it ends even if it never meets its first folder again.
    if (m_view->HasFolderTree()) {
        CFileNode* first = m_view->SelectedFolder();
        // The list is searched only after SelectFolder, since SearchList reads the items shown.
        // Starting at the selected item rather than after it lets item 0 of a newly shown folder
        // be found.
        const auto look = [this](CFileNode* folder) {
            if (!HasQualifyingChild(folder)) return kListEnd;
            m_view->SelectFolder(folder);
            const int selected = m_view->SelectedIndex();
            return SearchList(selected < 0 ? 0 : selected);
        };
        ListAnswer answer = kListEnd;
        if (first == nullptr) {
            first = m_view->FirstRootFolder();
            if (first != nullptr) answer = look(first);
        }
        const u64 bound = m_view->FolderCount() + 1;
        u64 steps = 0;
        for (CFileNode* folder = first; answer == kListEnd && folder != nullptr && steps < bound; ++steps) {
            folder = NextFolder(folder);
            // The folder the walk began with is not looked at again; step 4 covers the shown list
            // from its top.
            if (folder == nullptr || folder == first) break;
            answer = look(folder);
        }
        if (answer == kListFound) return kFound;
        // Coming back to the start node goes on with the shown list as well.
    }

    // 4. The shown list from its top.
    if (m_view->ItemCount() > 0) {
        // The selection moves to the top even when the search from there finds nothing.
        m_view->LocateNode(m_view->ItemNode(0));
        if (SearchList(0) == kListFound) return kFound;
    }
    return endAnswer();
}

// ---------------------------------------------------------------------------------------------

CFindFileDlg::CFindFileDlg(CFileSystemNode* root, CFileListCtrl* list, IPrompter* prompter, QWidget* parent)
    : CSearchSuperDlg(kTemplate, parent),
      m_pRoot(root),
      m_ownView(NewFileListFindView(list)),
      m_view(m_ownView),
      m_pPrompter(prompter),
      m_search(m_view) {
    Build();
}

// m_ownView stays null here, so the destructor deletes only a view that the list constructor made.
CFindFileDlg::CFindFileDlg(CFileSystemNode* root, IFindFileView* view, IPrompter* prompter, QWidget* parent)
    : CSearchSuperDlg(kTemplate, parent), m_pRoot(root), m_view(view), m_pPrompter(prompter), m_search(view) {
    Build();
}

CFindFileDlg::~CFindFileDlg() { delete m_ownView; }

void CFindFileDlg::Build() {
    setWindowTitle(QStringLiteral("Find file by name"));
    setFixedSize(DialogUnitsToPixels(317, 72));
    auto* label = new QLabel(QStringLiteral("Find Name:"), this);
    label->setGeometry(DialogUnitsToPixels(7, 10, 42, 10));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("FindName"));
    m_edit->setMaxLength(256);
    m_edit->setGeometry(DialogUnitsToPixels(50, 8, 190, 13));
    m_matchCase = new QCheckBox(QStringLiteral("Match Case"), this);
    m_matchCase->setGeometry(DialogUnitsToPixels(50, 30, 80, 10));
    m_wholeWord = new QCheckBox(QStringLiteral("Whole Word"), this);
    m_wholeWord->setGeometry(DialogUnitsToPixels(50, 46, 80, 10));
    m_findNext = new CButtonPlus(349, 350, 348, 351, this);
    m_findNext->SetControlId(1103);
    m_findNext->move(DialogUnitsToPixelsX(252), DialogUnitsToPixelsY(6));
    m_close = new CButtonPlus(345, 346, 344, 347, this);
    m_close->SetControlId(2);
    m_close->move(DialogUnitsToPixelsX(252), DialogUnitsToPixelsY(32));
    connect(m_findNext, &QAbstractButton::clicked, this, &CFindFileDlg::OnFindNext);
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    m_edit->setFocus();
}

void CFindFileDlg::Say(int stringId) {
    // The byte array must outlive the prompter call, which is given a pointer into it.
    const QByteArray text = LoadString(stringId).toUtf8();
    if (m_pPrompter != nullptr)
        m_pPrompter->MessageBox(nullptr, text.constData(), kPromptCaption, PROMPT_OK | PROMPT_ICON_INFORMATION);
    else
        QMessageBox::information(this, QString::fromLatin1(kPromptCaption), QString::fromUtf8(text));
}

// One press. A refused mask returns before the search state is touched, and the end-of-round
// answer leaves the start node as it was, so pressing again gives the same kind of answer until
// something is found.
void CFindFileDlg::OnFindNext() {
    const QString text = m_edit->text();
    // An empty edit searches for every file.
    const std::string mask = text.isEmpty() ? std::string("*") : text.toStdString();
    if (!IsAcceptableFindMask(mask)) {
        Say(61218);
        return;
    }
    const int matchCase = m_matchCase->isChecked() ? 1 : 0;
    const int wholeWord = m_wholeWord->isChecked() ? 1 : 0;
    const CFileNameMatcher matcher(mask, matchCase != 0, wholeWord != 0, MATCH_MODE_FIND);
    const FindFileSearch::Result result = m_search.Run(matcher);
    if (result == FindFileSearch::kNoMore) {
        Say(61217);
        return;
    }
    if (result == FindFileSearch::kNotFound) Say(61218);
    if (m_search.m_pStartNode == nullptr) m_search.m_pStartNode = m_search.SelectedOrFirstNode();
    // A changed mask or option makes the file now selected the start of the round. The remembered
    // values begin empty and unchecked, so a first press with an empty edit keeps the start node
    // that Run or the line above chose.
    if (text != m_rememberedText || matchCase != m_rememberedMatchCase || wholeWord != m_rememberedWholeWord) {
        m_rememberedText = text;
        m_rememberedMatchCase = matchCase;
        m_rememberedWholeWord = wholeWord;
        m_search.m_pStartNode = m_search.SelectedOrFirstNode();
    }
    // Set after a miss too: a mask without any match answers kNotFound on the first press and
    // kNoMore on the second.
    m_search.m_searched = 1;
}

void CFindFileDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnFindNext();  // Find Next is the default button
        event->accept();
        return;
    case Qt::Key_F1:
        emit helpRequested(kHelpTopic);
        event->accept();
        return;
    default:
        CSearchSuperDlg::keyPressEvent(event);
    }
}
