// The "Option" dialog over the process-wide scan options: four pages (FAT, NTFS, Common, RAW)
// switched by tab buttons, with Default, OK and Cancel. Only OK stores; the record's carving type
// list is rebuilt from the RAW page's type tree.
#pragma once

#include <QDialog>
#include <QTreeWidget>
#include <vector>

#include "filesystems/ScanOptions.h"

class CButtonPlus;
class QCheckBox;
class QLabel;
class QLineEdit;

// The carving types the settings offer, in two groups; each item's check state is its state
// (unchecked, partly, checked), a group's follows its children.
class CRawFileTypeTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CRawFileTypeTreeCtrl(QWidget* parent = nullptr);
    // Checks every type whose id is listed (groups follow).
    void CheckIds(const std::vector<i32>& ids);
    // The ids of the checked types, groups and children in tree order.
    std::vector<i32> CheckedIds() const;
    QTreeWidgetItem* TypeItem(i32 id) const;
    QTreeWidgetItem* Group(int index) const { return topLevelItem(index); }
    static i32 ItemTypeId(const QTreeWidgetItem* item);
};

class CAdvanceSettingMasterDlg : public QDialog {
    Q_OBJECT
public:
    enum Tab { kTabFat = 0, kTabNtfs = 1, kTabCommon = 2, kTabRaw = 3 };

    // offerRawOnly 1: the device pages' form, with "Recover RAW files only"; 0: the scan pages'
    // form, which also leaves the type tree out of use.
    explicit CAdvanceSettingMasterDlg(int offerRawOnly, QWidget* parent = nullptr);

    void OnDefault();
    void accept() override;
    void ShowTab(int tab);
    int CurrentTab() const { return m_currentTab; }

    QCheckBox* Check(const char* field) const;
    QLineEdit* SizeEdit() const { return m_sizeEdit; }
    CRawFileTypeTreeCtrl* TypeTree() const { return m_tree; }
    CButtonPlus* TabButton(int tab) const { return m_tabs[tab]; }
    CButtonPlus* DefaultButton() const { return m_default; }
    CButtonPlus* OkButton() const { return m_ok; }
    CButtonPlus* CancelButton() const { return m_cancel; }
    QWidget* Page(int tab) const { return m_pages[tab]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadSettings();
    void StoreSettings();
    void OnRecoverRawClicked();
    void OnSizeEdited(const QString& text);
    void UpdateRawControls();
    QRect PageArea() const;

    int m_offerRawOnly;
    bool m_treeAvailable;
    ScanOptions m_working;
    QWidget* m_pages[4] = {};
    CButtonPlus* m_tabs[4] = {};
    CButtonPlus* m_default;
    CButtonPlus* m_ok;
    CButtonPlus* m_cancel;
    std::vector<std::pair<const char*, QCheckBox*>> m_checks;
    QLineEdit* m_sizeEdit = nullptr;
    CRawFileTypeTreeCtrl* m_tree = nullptr;
    int m_currentTab = kTabFat;
};

// The size edit's rule: the text's leading decimal number (0 without one), negative as 0, capped
// at 2,147,483,647.
i64 ClampRawSizeText(const QString& text);
