// The find dialog of the found-files page: each Find Next moves the selection to the next file
// whose name matches the typed mask, first through the rest of the shown list, then folder by
// folder through the folder tree in pre-order (wrapping at its end), finally through the shown
// list from its top; it says so when it comes back to the file where the search began.
#pragma once

#include <QString>

#include "platform/Types.h"
#include "ui/controls/SearchSuperDlg.h"

class CButtonPlus;
class CFileListCtrl;
class CFileNameMatcher;
class CFileNode;
class CFileSystemNode;
class IPrompter;
class QCheckBox;
class QLineEdit;

// What a Find Next sees of the list it was opened from and of the list's folder tree. Folders are
// the tree's items, named by their nodes; their order is the tree's display order.
class IFindFileView {
public:
    virtual ~IFindFileView() = default;
    virtual int ItemCount() = 0;
    // The selected item of the visible view; -1 when none.
    virtual int SelectedIndex() = 0;
    virtual CFileNode* ItemNode(int index) = 0;
    // Selects a node of the list, showing its folder first when needed.
    virtual bool LocateNode(CFileNode* node) = 0;

    virtual bool HasFolderTree() = 0;
    // The tree's selected folder, null when none.
    virtual CFileNode* SelectedFolder() = 0;
    virtual CFileNode* FirstRootFolder() = 0;
    virtual CFileNode* FirstChildFolder(CFileNode* folder) = 0;
    virtual CFileNode* NextSiblingFolder(CFileNode* folder) = 0;
    // Null for a top-level folder.
    virtual CFileNode* ParentFolder(CFileNode* folder) = 0;
    // How many folders the tree holds: no walk of it takes more steps.
    virtual u64 FolderCount() = 0;
    // Selects the folder's item; the list then shows its files with item 0 selected. Selecting the
    // folder already selected leaves the list as it is.
    virtual void SelectFolder(CFileNode* folder) = 0;
};

// The view over a file list and the folder tree linked to it (none for the search results).
IFindFileView* NewFileListFindView(CFileListCtrl* list);

// The search of one Find Next, over a view. The dialog keeps it across presses.
class FindFileSearch {
public:
    enum Result { kFound, kNotFound, kNoMore };

    explicit FindFileSearch(IFindFileView* view) : m_view(view) {}
    // One press: the answer, with the selection moved to the file found.
    Result Run(const CFileNameMatcher& matcher);
    // The selected node, item 0's when nothing is selected, null for an empty list.
    CFileNode* SelectedOrFirstNode();
    bool Qualifies(CFileNode* node) const;

    CFileNode* m_pStartNode = nullptr;
    int m_searched = 0;

private:
    enum ListAnswer { kListFound, kListStartReached, kListEnd };
    ListAnswer SearchList(int first);
    // The folder after this one in pre-order; null when the walk ends.
    CFileNode* NextFolder(CFileNode* folder);
    bool HasQualifyingChild(CFileNode* folder) const;

    IFindFileView* m_view;
    const CFileNameMatcher* m_pMatcher = nullptr;
};

class CFindFileDlg : public CSearchSuperDlg {
    Q_OBJECT
public:
    static constexpr int kTemplate = 250;
    static constexpr u32 kHelpTopic = 23;

    // root is the tree shown (null on the search tab); the search uses the list and its tree.
    // Messages go through the prompter (null: real boxes).
    CFindFileDlg(CFileSystemNode* root, CFileListCtrl* list, IPrompter* prompter, QWidget* parent = nullptr);
    // The same over any view (owned by the caller).
    CFindFileDlg(CFileSystemNode* root, IFindFileView* view, IPrompter* prompter, QWidget* parent = nullptr);
    ~CFindFileDlg() override;

    void OnFindNext();

    QLineEdit* TextEdit() const { return m_edit; }
    QCheckBox* MatchCaseBox() const { return m_matchCase; }
    QCheckBox* WholeWordBox() const { return m_wholeWord; }
    CButtonPlus* FindNextButton() const { return m_findNext; }
    CButtonPlus* CloseButton() const { return m_close; }
    const FindFileSearch& Search() const { return m_search; }

signals:
    void helpRequested(u32 topicId);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build();
    void Say(int stringId);

    CFileSystemNode* m_pRoot;
    IFindFileView* m_ownView = nullptr;
    IFindFileView* m_view;
    IPrompter* m_pPrompter;
    FindFileSearch m_search;
    QString m_rememberedText;
    int m_rememberedMatchCase = 0;
    int m_rememberedWholeWord = 0;
    QLineEdit* m_edit = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QCheckBox* m_wholeWord = nullptr;
    CButtonPlus* m_findNext = nullptr;
    CButtonPlus* m_close = nullptr;
};
