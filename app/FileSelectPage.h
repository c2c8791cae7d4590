// Wizard page 9, where every recovery mode arrives with the tree of found files: the browser
// (folder tree beside the file list) on a "Files" tab and the results of the last search on a
// second tab, the Find, Search and Preview buttons, the totals of the tree and of the checked
// files, and the lists' context menu with Preview, Recovery of one file and, in the results,
// "Locate in the main list". The page shows the tree its controller holds; the controller frees
// it only after the page let go of it (Reset).
#pragma once

#include <QFont>
#include <QString>
#include <functional>
#include <string>

#include "app/WizardPage.h"
#include "ui/tools/match/SearchFilter.h"

class CButtonPlus;
class CFileListCtrl;
class CFileNode;
class CFileSelectCtrlContainer;
class CFileSystemNode;
class CTabCtrlPlus;
class IStorageDevice;
class QDialog;

// Free bytes for an unprivileged writer on the file system that holds the folder (statvfs
// f_bavail); false when it cannot be asked.
bool FreeBytesOfFolder(const std::string& folder, u64* freeBytes);

// The save-file dialog's filter for a found file's name: the type's name with the name's extension
// (from its last dot, dot included, or the whole name without a dot), then all files; and the
// default suffix (the part after that dot, or the whole name).
struct SaveFileChoice {
    QString filter;
    QString defaultSuffix;
};
SaveFileChoice SaveFileChoiceFor(const QString& fileName, const QString& typeName);

// What a preview refuses, in this order: no properties or a size of 0 (268), a directory (269), an
// encrypted file (270), more than 100 MiB (271); 0 when it may be shown. Missing attribute or
// size fields accept.
int PreviewRefusal(const CFileNode* node);

// "Search Files (%s) " while that is at most 30 characters long, else "Search Files (%.26s...)".
QString SearchTabCaption(const QString& pattern);

class CFileSelectPage : public CWizardPage, public IFoundFilesView {
    Q_OBJECT
public:
    static constexpr int kWindowId = 1309;
    static constexpr int kFindCommand = 1205;
    static constexpr int kSearchCommand = 1206;
    static constexpr int kPreviewCommand = 1207;
    static constexpr int kRecoveryCommand = 5003;
    static constexpr int kLocateCommand = 5004;

    explicit CFileSelectPage(QWidget* parent = nullptr);
    ~CFileSelectPage() override;

    // IFoundFilesView.
    void SetTree(CFileSystemNode* root) override;
    void Reset() override;
    IFoundFilesView* GetFoundFilesView() override { return this; }

    bool OnCommand(int commandId) override;
    void OnFind();
    void OnSearch();
    void OnPreview();
    void OnRecoverOneFile();
    void OnLocate();
    // The check-change message of the lists and the tree: new totals.
    void RefreshTotals();
    // The tab strip's message.
    void OnTabChanged();
    // F1 in the search and find dialogs.
    void RequestHelp(u32 topicId);

    // What the page asks outside itself; tests answer these. Defaults: the real dialogs.
    // The save-file dialog: true with the chosen path.
    std::function<bool(const SaveFileChoice& choice, const QString& fileName, QString* path)> m_chooseSaveFile;
    // Runs a modal dialog of the page (search, find, the viewers) and answers its result.
    std::function<int(QDialog* dialog)> m_runModal;
    // Opens an office document with the desktop's viewer (on a copy of its own: the extracted
    // file is deleted right after).
    std::function<void(const QString& path, const QString& title)> m_openWithViewer;
    // The free space of the folder that will hold a recovered file.
    std::function<bool(const std::string& folder, u64* freeBytes)> m_freeSpace;

    CTabCtrlPlus* Tabs() const { return m_tabs; }
    CFileSelectCtrlContainer* Browser() const { return m_browser; }
    CFileListCtrl* BrowseList() const;
    CFileListCtrl* SearchList() const { return m_searchList; }
    CButtonPlus* FindButton() const { return m_find; }
    CButtonPlus* SearchButton() const { return m_search; }
    CButtonPlus* PreviewButton() const { return m_preview; }
    CFileSystemNode* Tree() const { return m_pTree; }
    const QString& TotalsText() const { return m_totals; }
    const QString& SelectionText() const { return m_selection; }
    // The list of the tab shown: the browse list on tab 0, the results on tab 1.
    CFileListCtrl* CurrentList() const;

protected:
    void OnSizePage(int cx, int cy) override;
    void DrawPage(QPainter& painter) override;

private:
    void ConnectList(CFileListCtrl* list);
    CFileNode* SelectedNodeOf(CFileListCtrl* list) const;
    int Say(int stringId, u32 style);
    IStorageDevice* SourceDevice() const;

    CTabCtrlPlus* m_tabs;
    CButtonPlus* m_find;
    CButtonPlus* m_search;
    CButtonPlus* m_preview;
    CFileSelectCtrlContainer* m_browser;
    CFileListCtrl* m_searchList;
    CFileSystemNode* m_pTree = nullptr;
    QFont m_font;
    QString m_totals;
    QString m_selection;
};
