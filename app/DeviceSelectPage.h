// The four device pages (1 to 4): a device list in a rounded light panel under a two-part header,
// and the page's buttons. The pages hold no device data: their controllers fill the list, read its
// selection and do the work; a page turns buttons, menu choices, double clicks and right clicks
// into calls of its controller.
#pragma once

#include <QFont>
#include <QString>
#include <functional>
#include <memory>

#include "app/WizardPage.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/DeviceSelectCtrl.h"

class QAction;
class QCheckBox;
class QMenu;

class CDeviceSelectPage : public CWizardPage {
    Q_OBJECT
public:
    static constexpr int kPickerId = 1200;
    // The image menu's commands and the remove command of the row menus.
    static constexpr int kDiskImageCommand = 32771;
    static constexpr int kOpenDiskImageCommand = 32772;
    static constexpr int kRemoveCommand = 32773;

    CDeviceSelectPage(int pageIndex, int titleId, int subtitleId, const QString& firstColumn, QWidget* parent);
    ~CDeviceSelectPage() override;

    IDeviceView* GetDeviceView() override;
    CDeviceSelectCtrl* Picker() const { return m_picker; }
    CDeviceSelectView* View() const { return m_picker->View(); }

    // How a pop-up menu is shown and answered: by default at the cursor, modal. Tests answer it.
    using MenuRunner = std::function<QAction*(QMenu&)>;
    void SetMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }

protected:
    void OnSizePage(int cx, int cy) override;
    void DrawPage(QPainter& painter) override;
    // The title right-aligned and the subtitle left-aligned in the panel's top strip.
    virtual void DrawHeader(QPainter& painter);

    // The row menu, on a right button release over a selected row.
    virtual void ShowRowMenu() {}
    // A click moved the selection to another row.
    virtual void OnSelectionMoved() {}

    // The menu's chosen command, or 0 when nothing was chosen.
    int RunMenu(QMenu& menu);
    // A row is selected and it has an item (not the "Previous Recovery..." row).
    bool SelectedRowHasItem() const;
    void NextFromPage();

    QFont m_headerFont;

private:
    class ViewAdapter;
    CDeviceSelectCtrl* m_picker;
    std::unique_ptr<ViewAdapter> m_deviceView;
    QString m_title;
    QString m_subtitle;
    MenuRunner m_menuRunner;
};

// Page 1: deleted-file recovery's partitions. Its image button is shown greyed and never used.
class CDeleteRecoveryPartitionDeviceSelectPage : public CDeviceSelectPage {
    Q_OBJECT
public:
    explicit CDeleteRecoveryPartitionDeviceSelectPage(QWidget* parent = nullptr);
    CButtonPlus* SettingsButton() const { return m_settings; }
    CButtonPlus* RefreshButton() const { return m_refresh; }
    CButtonPlus* ImageButton() const { return m_image; }

protected:
    void OnSizePage(int cx, int cy) override;
    void ShowRowMenu() override;

private:
    CButtonPlus* m_settings;
    CButtonPlus* m_refresh;
    CButtonPlus* m_image;
};

// Pages 2 and 3: a device list with disk images, the image menu and the remove rule.
class CImageDeviceSelectPage : public CDeviceSelectPage {
    Q_OBJECT
public:
    CImageDeviceSelectPage(int pageIndex, int titleId, int subtitleId, const QString& firstColumn, int firstButtonId,
                           int rowCommand, QWidget* parent);
    CButtonPlus* SettingsButton() const { return m_settings; }
    CButtonPlus* RefreshButton() const { return m_refresh; }
    CButtonPlus* ImageButton() const { return m_image; }

    // The image menu with its items greyed by the selection; the caller owns it.
    std::unique_ptr<QMenu> BuildImageMenu();
    // The row menu for the selection; the caller owns it.
    std::unique_ptr<QMenu> BuildRowMenu();

protected:
    void OnSizePage(int cx, int cy) override;
    void ShowRowMenu() override;

    // The controller's operations.
    virtual void RefreshDeviceList() = 0;
    virtual void ShowAdvancedSettings() = 0;
    virtual void CreateDiskImage() = 0;
    virtual void OpenDiskImage() = 0;
    virtual void RemoveImageItem() = 0;
    virtual void RemovePreviousRecoveryItem() = 0;
    virtual int UpdateSelectedItem() = 0;
    virtual int IsSelectedItemImage() = 0;

private:
    void ShowImageMenu();
    void RunCommand(int command);
    void RemoveSelected();

    CButtonPlus* m_settings;
    CButtonPlus* m_refresh;
    CButtonPlus* m_image;
    int m_rowCommand;
};

// Page 2: complete recovery's partitions and images; Ctrl+O scans a raw image file.
class CCompleteRecoveryPartitionDeviceSelectPage : public CImageDeviceSelectPage {
    Q_OBJECT
public:
    explicit CCompleteRecoveryPartitionDeviceSelectPage(QWidget* parent = nullptr);
    bool OnCommand(int commandId) override;

protected:
    void RefreshDeviceList() override;
    void ShowAdvancedSettings() override;
    void CreateDiskImage() override;
    void OpenDiskImage() override;
    void RemoveImageItem() override;
    void RemovePreviousRecoveryItem() override;
    int UpdateSelectedItem() override;
    int IsSelectedItemImage() override;
};

// Page 3: partition recovery's disks and images.
class CLostRecoveryDiskDeviceSelectPage : public CImageDeviceSelectPage {
    Q_OBJECT
public:
    explicit CLostRecoveryDiskDeviceSelectPage(QWidget* parent = nullptr);

protected:
    void RefreshDeviceList() override;
    void ShowAdvancedSettings() override;
    void CreateDiskImage() override;
    void OpenDiskImage() override;
    void RemoveImageItem() override;
    void RemovePreviousRecoveryItem() override;
    int UpdateSelectedItem() override;
    int IsSelectedItemImage() override;
};

// Page 4: the partitions a search found, and "Full Scan" of the whole disk.
class CLostRecoveryPartitionDeviceSelectPage : public CDeviceSelectPage {
    Q_OBJECT
public:
    explicit CLostRecoveryPartitionDeviceSelectPage(QWidget* parent = nullptr);
    void SetFullScanBox(bool checked) override;
    CButtonPlus* SettingsButton() const { return m_settings; }
    QCheckBox* FullScanBox() const { return m_fullScan; }
    std::unique_ptr<QMenu> BuildRowMenu();

protected:
    void OnSizePage(int cx, int cy) override;
    void DrawHeader(QPainter& painter) override;
    void ShowRowMenu() override;
    void OnSelectionMoved() override;

private:
    void ToggleFullScan();

    CButtonPlus* m_settings;
    QCheckBox* m_fullScan;
    bool m_fullScanChecked = false;
};
