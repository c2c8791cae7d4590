// The search dialog of the found-files page: ten stacked panels (name, auto select and location;
// four sections "Type", "Date", "Size", "Other Parameters:", each showing or hiding the detail
// panel below it; OK and Cancel). OK turns the entries into search criteria, walks the found-file
// tree below the chosen location and appends every matching file to the page's hit list,
// checking the hits when asked. The dialog ends with OK only when something was found.
#pragma once

#include <QSpinBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "filesystems/FileTime.h"
#include "platform/Types.h"
#include "ui/controls/SearchSuperDlg.h"
#include "ui/tools/match/SearchFilter.h"

class CButtonPlus;
class CFileNode;
class CFileSystemNode;
class IPrompter;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTimeEdit;

// A spin box that remembers whether the text last typed into it was a number in its range. Qt
// puts the last good value back when the box loses the focus (a click on OK does that), so the
// text alone cannot tell that the user typed something unacceptable.
class CRangeSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit CRangeSpinBox(int low, int high, QWidget* parent);
    bool HasAcceptableText() const { return !m_typedBad && hasAcceptableInput(); }
    QLineEdit* Edit() const { return lineEdit(); }

private:
    bool m_typedBad = false;
};

// One panel of the dialog: a light-blue child widget of a fixed size (its template's).
class CSearchPanel : public QWidget {
    Q_OBJECT
public:
    CSearchPanel(int templateId, int widthUnits, int heightUnits, QWidget* parent);
    int TemplateId() const { return m_templateId; }

private:
    int m_templateId;
};

class CSearchFileBasicDlg : public CSearchPanel {
    Q_OBJECT
public:
    explicit CSearchFileBasicDlg(QWidget* parent);
    // Fills the "Search location:" list from the current folder (null: the tree's root) up to the
    // tree's top; entry 0 selected.
    void FillLocations(CFileNode* currentFolder, CFileSystemNode* root);
    CFileNode* LocationNode() const;

    QLineEdit* m_pName;
    QCheckBox* m_pAutoSelect;
    QComboBox* m_pLocation;
};

// The path a location entry shows: the names of the node's ancestors, each followed by "\", then
// its own name; an ancestor named "Root" adds nothing.
QString SearchLocationPath(const CFileNode* node);

class CSearchSectionDlg : public CSearchPanel {
    Q_OBJECT
public:
    CSearchSectionDlg(int templateId, int checkId, const QString& caption, QWidget* parent);
    QCheckBox* m_pCheck;
    int m_checkId;
};

class CSearchFileTypeDlg : public CSearchPanel {
    Q_OBJECT
public:
    explicit CSearchFileTypeDlg(QWidget* parent);
    // One entry per key of the file-type name map, in its order.
    void FillTypes();
    SearchTypeCriteria Criteria() const;

    QComboBox* m_pTypes;
    std::vector<QString> m_keys;
};

class CSearchFileDateDlg : public CSearchPanel {
    Q_OBJECT
public:
    explicit CSearchFileDateDlg(QWidget* parent);
    // False, with the range message shown, when the chosen radio button's number is not in range.
    bool Validate(const std::function<void(const QString&)>& say);
    SearchDateCriteria Criteria(FILETIME now) const;
    void EnableForChoice();

    QComboBox* m_pWhich;
    QRadioButton* m_pInMonths;
    QRadioButton* m_pInDays;
    QRadioButton* m_pBetween;
    CRangeSpinBox* m_pMonths;
    CRangeSpinBox* m_pDays;
    QDateEdit* m_pFromDate;
    QTimeEdit* m_pFromTime;
    QDateEdit* m_pToDate;
    QTimeEdit* m_pToTime;
};

class CSearchFileSizeDlg : public CSearchPanel {
    Q_OBJECT
public:
    explicit CSearchFileSizeDlg(QWidget* parent);
    bool Validate(const std::function<void(const QString&)>& say);
    SearchSizeCriteria Criteria() const;

    QComboBox* m_pMode;
    CRangeSpinBox* m_pKilobytes;
};

class CSearchOtherParamDlg : public CSearchPanel {
    Q_OBJECT
public:
    explicit CSearchOtherParamDlg(QWidget* parent);
    QCheckBox* m_pCaseSensitive;
    QCheckBox* m_pIncludeEncrypted;
};

class CSearchFileDoSearchDlg : public CSearchPanel {
    Q_OBJECT
public:
    explicit CSearchFileDoSearchDlg(QWidget* parent);
    CButtonPlus* m_pOk;
    CButtonPlus* m_pCancel;
};

// The class library's message for a number outside its range.
QString IntegerRangeMessage(qint64 low, qint64 high);

class CSearchFileDlg : public CSearchSuperDlg {
    Q_OBJECT
public:
    static constexpr int kTemplate = 251;
    static constexpr u32 kHelpTopic = 23;
    enum { kPanelCount = 10 };

    // currentFolder: the folder shown in the browser (null counts as the tree's root); hits: the
    // page's result list, appended to. Messages go through the prompter (null: real boxes).
    CSearchFileDlg(CFileNode* currentFolder, CFileSystemNode* root, SearchHitList* hits, IPrompter* prompter,
                   QWidget* parent = nullptr);

    // The last search text: the mask, or the type's name when "Type" was checked; "*" when empty.
    QString GetSearchPattern() const;
    // Flips the detail panel below a section's check box (1104, 1106, 1107, 1108) and lays out.
    void ToggleSection(int checkId);
    void OnOK();

    // The moment OK reads as now; the system clock unless a test sets another.
    std::function<FILETIME()> m_now;

    CSearchFileBasicDlg* Basic() const { return m_basic; }
    CSearchSectionDlg* Section(int checkId) const;
    CSearchFileTypeDlg* TypePanel() const { return m_type; }
    CSearchFileDateDlg* DatePanel() const { return m_date; }
    CSearchFileSizeDlg* SizePanel() const { return m_size; }
    CSearchOtherParamDlg* OtherPanel() const { return m_other; }
    CSearchFileDoSearchDlg* ButtonsPanel() const { return m_buttons; }
    // Panels in display order, with their states (1 shown, 2 hidden).
    const std::vector<QWidget*>& PanelOrder() const { return m_order; }
    const std::vector<int>& PanelStates() const { return m_states; }
    // The criteria of the last OK that got as far as searching.
    const SearchFileCriteria& LastCriteria() const { return m_lastCriteria; }

signals:
    void helpRequested(u32 topicId);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Layout();
    void Say(const QString& text);

    CSearchFileBasicDlg* m_basic;
    CSearchSectionDlg* m_checkType;
    CSearchSectionDlg* m_checkDate;
    CSearchSectionDlg* m_checkSize;
    CSearchSectionDlg* m_checkOther;
    CSearchFileDoSearchDlg* m_buttons;
    CSearchFileTypeDlg* m_type;
    CSearchFileDateDlg* m_date;
    CSearchFileSizeDlg* m_size;
    CSearchOtherParamDlg* m_other;
    std::vector<QWidget*> m_order;
    std::vector<int> m_states;
    CFileNode* m_pCurrentFolder;
    CFileSystemNode* m_pRoot;
    SearchHitList* m_pHits;
    IPrompter* m_pPrompter;
    QString m_lastSearchText;
    SearchFileCriteria m_lastCriteria;
};
