// The two properties dialogs: what the program knows about a node of the found-file tree
// (CPropertiesDlg) or about a partition a scan found (CScanPartitionPropertiesDlg), as a list of
// Name/Value rows (control 1172). The rows come from PropertiesRows.h. Both are modal and run on
// the user-interface thread; they keep no pointer to what they show once built.
#pragma once

#include <QDialog>

#include "platform/Types.h"
#include "ui/controls/PropertiesRows.h"

class CFileNode;
class CSearchedPartitionInfo;
class QTreeWidget;

// The command of the "Properties" item in the context menus that open these dialogs.
inline constexpr int kPropertiesCommand = 32776;
inline constexpr const char* kPropertiesText = "Properties";

// The common frame: the list with its two 200-pixel columns, and OK.
class CPropertiesListDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kListId = 1172;
    QTreeWidget* List() const { return m_list; }
    // The rows as shown.
    PropertyRows ShownRows() const;
    // The template's size.
    QSize sizeHint() const override { return m_templateSize; }

protected:
    CPropertiesListDlg(const QString& title, int widthUnits, int heightUnits, QWidget* parent);
    void ShowRows(const PropertyRows& rows);

private:
    QTreeWidget* m_list;
    QSize m_templateSize;
};

class CPropertiesDlg : public CPropertiesListDlg {
    Q_OBJECT
public:
    static constexpr int kTemplate = 333;
    explicit CPropertiesDlg(QWidget* parent = nullptr);
    // The node whose rows to show; not kept. Null shows none.
    void SetNode(const CFileNode* node);
};

class CScanPartitionPropertiesDlg : public CPropertiesListDlg {
    Q_OBJECT
public:
    static constexpr int kTemplate = 319;
    explicit CScanPartitionPropertiesDlg(QWidget* parent = nullptr);
    // A candidate of a complete scan; not kept. Null shows none.
    void SetCandidate(const CSearchedPartitionInfo* candidate);
    // A partition known only by where it lies (a lost partition).
    void SetSectorPair(i64 startSector, i64 totalSectors);
};

// Open the matching dialog modally over parent; each does nothing for a null node or candidate.
void ShowNodeProperties(const CFileNode* node, QWidget* parent);
void ShowCandidateProperties(const CSearchedPartitionInfo* candidate, QWidget* parent);
void ShowSectorPairProperties(i64 startSector, i64 totalSectors, QWidget* parent);
