// The open-image wizard: the user names an image's index file; the wizard checks that its slice
// list can be read and that every slice it lists is there, lets the user point to moved slices
// and rewrites the list. It only checks and repairs; the caller opens the image afterwards.
#pragma once

#include <QTimer>
#include <map>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "ui/controls/InterfaceDialog.h"

class CButtonPlus;
class CDIskImagePublicDlg;
class IToolPrompter;
class QLabel;
class QLineEdit;
class QTableWidget;

class COpenDiskImageErrorManageDlg : public CInterfaceDialog {
    Q_OBJECT
public:
    COpenDiskImageErrorManageDlg(QWidget* parent, IToolPrompter* prompter);
    // The rows of the list at listPath; expected is the header's slice count.
    void LoadSliceList(const std::string& listPath, const std::string& indexPath, u32 expected);
    bool WriteSliceList(std::string* error);
    void Clear();
    bool Repaired() const { return m_repaired; }
    // Next is the wizard's choice; Back leads to the path page.
    int GetNextPageIndex() override { return -1; }
    int GetPrevPageIndex() override { return 1; }
    void SelectRow(int row);
    void OnRemove();
    void OnLocate();
    void OnAdd();

    QTableWidget* List() const { return m_list; }
    CButtonPlus* AddButton() const { return m_add; }
    CButtonPlus* RemoveButton() const { return m_remove; }
    CButtonPlus* LocateButton() const { return m_locate; }
    int Rows() const;
    u32 ExpectedSlices() const { return m_expected; }
    std::vector<int> RowNumbers() const;

private:
    void SetRow(int row, int number, bool valid, const std::string& path);
    void Recompute();
    int NumberOfName(const std::string& name) const;

    IToolPrompter* m_prompter;
    int m_selected = -1;
    u32 m_expected = 0;
    bool m_repaired = false;
    std::string m_listPath;
    std::map<std::string, int> m_names;
    QTableWidget* m_list;
    CButtonPlus* m_add;
    CButtonPlus* m_remove;
    CButtonPlus* m_locate;
};

class COpenDiskImageMasterDlg : public CInterfaceDialog {
    Q_OBJECT
public:
    enum Page { kInfo = 0, kPath = 1, kError = 2, kSuccess = 3 };

    explicit COpenDiskImageMasterDlg(IToolPrompter* prompter = nullptr, QWidget* parent = nullptr);

    void OnNext();
    void OnBack();
    void reject() override;
    void OpenImage();
    // 1 all slices there, 0 some missing (or the count is not the header's), -1 a format error.
    int CheckSlices(const std::string& listPath, u32 expected);
    void OnTimer();

    int CurrentPage() const { return m_current; }
    int Opened() const { return m_opened; }
    std::string IndexPath() const;
    QLineEdit* PathEdit() const { return m_pathEdit; }
    CButtonPlus* BrowseButton() const { return m_browse; }
    CDIskImagePublicDlg* Header() const { return m_header; }
    COpenDiskImageErrorManageDlg* ErrorPage() const { return m_error; }
    CButtonPlus* NextButton() const { return m_next; }
    CButtonPlus* BackButton() const { return m_back; }
    CButtonPlus* CancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowPageIndex(int index);
    void OnBrowse();

    IToolPrompter* m_prompter;
    CDIskImagePublicDlg* m_header;
    CInterfaceDialog* m_pages[4];
    COpenDiskImageErrorManageDlg* m_error;
    QLineEdit* m_pathEdit;
    CButtonPlus* m_browse;
    CButtonPlus* m_back;
    CButtonPlus* m_next;
    CButtonPlus* m_cancel;
    int m_current = kInfo;
    int m_opened = 0;
    bool m_formatError = false;
    bool m_attempted = false;
    bool m_nextAllowed = false;
    QTimer m_timer;
};
