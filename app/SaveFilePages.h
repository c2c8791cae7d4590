// The last two pages of every recovery: the destination page (page 6), where a folder tree and a
// path edit choose where the files go and a pie shows the room there, and the result page (page 5),
// which tells how the recovery went and leads back to the found files.
#pragma once

#include <QFont>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "app/WizardPage.h"
#include "platform/DestinationFolder.h"

class CButtonPlus;
class CEditPlus;
class CFileSaveDlg;
class CPieCtrl;
class CShellTreeCtrl;
class IPrompter;

class CSaveFilePage : public CWizardPage, public IDestinationPage {
    Q_OBJECT
public:
    static constexpr int kPathEditId = 1019;

    explicit CSaveFilePage(QWidget* parent = nullptr);

    IDestinationPage* GetDestinationPage() override { return this; }

    // IDestinationPage.
    // The edit's text with its trailing blanks removed: what the user typed counts as much as a
    // folder chosen in the tree.
    std::string GetDestinationPath() override;
    // Refreshes the sizes; 1 when the bytes this process may still write there (blocks reserved
    // for root and quotas left out) hold the selection, else the message and 0.
    int CheckFreeSpace() override;
    void SetSelection(u64 checkedBytes, int checkedFiles) override;
    void ResetDestination() override;

    // The controller's saved path of that index.
    std::string GetSavedPath(int index);
    // A folder chosen in the tree: the destination and the edit's text.
    void SetDestinationFromTree(const QString& path);
    // Asks the destination's file system (its nearest existing folder) for its sizes and shows
    // them in the pie; zeros without a destination or when the query fails.
    void RefreshFreeSpace();

    // How the sizes are asked; statvfs of the nearest existing folder unless told (a test's
    // failing or reserving file system).
    using SpaceQuery = std::function<DestinationSpace(const std::string&)>;
    void SetSpaceQuery(SpaceQuery query) { m_query = std::move(query); }
    // Where message boxes go; the sheet's prompter unless told.
    void SetPrompter(IPrompter* prompter) { m_pPrompter = prompter; }

    CEditPlus* PathEdit() const { return m_edit; }
    CShellTreeCtrl* FolderTree() const { return m_tree; }
    CPieCtrl* Pie() const { return m_pie; }
    u64 FreeToCaller() const { return m_freeToCaller; }
    u64 TotalBytes() const { return m_total; }
    u64 TotalFreeBytes() const { return m_totalFree; }
    u64 SelectedBytes() const { return m_selectedBytes; }
    int SelectedFiles() const { return m_selectedFiles; }
    QString SelectionText() const;

protected:
    void OnSizePage(int cx, int cy) override;
    void DrawPage(QPainter& painter) override;

private:
    IPrompter* Prompter() const;

    CPieCtrl* m_pie;
    CEditPlus* m_edit;
    QString m_destination;
    u64 m_selectedBytes = 0;
    int m_selectedFiles = 0;
    u64 m_freeToCaller = 0;
    u64 m_total = 0;
    u64 m_totalFree = 0;
    CShellTreeCtrl* m_tree;
    IPrompter* m_pPrompter = nullptr;
    SpaceQuery m_query;
};

class CSaveResultPage : public CWizardPage {
    Q_OBJECT
public:
    static constexpr int kBackToFilesId = 1017;

    explicit CSaveResultPage(QWidget* parent = nullptr);

    void ClearSavedPaths() { m_savedPaths.clear(); }
    void AddSavedPath(const std::string& path) { m_savedPaths.push_back(path); }
    void SetDestination(const std::string& text) { m_destination = text; }
    void SetFileCount(int count) { m_fileCount = count; }
    void SetRecoveredCount(int count) { m_recoveredCount = count; }
    void SetPathCount(int count) { m_pathCount = count; }
    // Hands the paths, the destination and the counts to the summary panel.
    void Refresh();
    // What the sheet does before it shows this page: the last run's report, from the destination
    // page and its controller.
    void FillFrom(CSaveFilePage& destination);

    CButtonPlus* BackToFilesButton() const { return m_back; }
    CFileSaveDlg* Summary() const { return m_summary; }
    const std::vector<std::string>& SavedPaths() const { return m_savedPaths; }
    const std::string& Destination() const { return m_destination; }
    int FileCount() const { return m_fileCount; }
    int RecoveredCount() const { return m_recoveredCount; }

protected:
    void OnSizePage(int cx, int cy) override;
    void DrawPage(QPainter& painter) override;

private:
    QFont m_headlineFont;
    CButtonPlus* m_back;
    std::string m_destination;
    int m_fileCount = 0;
    int m_recoveredCount = 0;
    int m_pathCount = 0;
    CFileSaveDlg* m_summary;
    std::vector<std::string> m_savedPaths;
};
