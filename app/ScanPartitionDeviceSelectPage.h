// The found-file-systems pages (7 and 8): after a complete scan the user ticks the file systems
// whose trees are to be built. Both pages show the chooser (the list of candidates over the
// layout picture of the scanned device) under the device pages' header, with a settings button.
// The controllers fill the chooser and read its checked rows through IPartitionChooser; the page
// writes the user's option choices back into the candidates.
#pragma once

#include <QFont>
#include <QString>
#include <memory>

#include "app/WizardPage.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/PartitionChooser.h"

class CScanPartitionDeviceSelectPage : public CWizardPage {
    Q_OBJECT
public:
    static constexpr int kSettingsButtonId = 1020;

    CScanPartitionDeviceSelectPage(int pageIndex, int titleId, int subtitleId, QWidget* parent);
    ~CScanPartitionDeviceSelectPage() override;

    IPartitionChooser* GetPartitionChooser() override;

    // The chooser's rows for these candidates: limit 1 first makes the best candidate the only
    // chosen one; the Medium threshold comes from their ranks.
    void FillPartitionRows(int limit, std::vector<CSearchedPartitionInfo*>& candidates);
    int GetRowCount() const { return m_chooser->List()->GetRowCount(); }
    // The device above the layout; the layout is cleared first.
    void SetSource(u32 kind, const QString& name, u64 sectors);

    CLostPartitionCtrlContainer* Chooser() const { return m_chooser; }
    CMultipleChoosePartitionListCtrl* PartitionList() const { return m_chooser->List(); }
    CButtonPlus* SettingsButton() const { return m_settings; }

signals:
    // A right click on a row that has a candidate: the place to offer its properties
    // (PartitionList()->GetPartitionInfo(row)).
    void PartitionPropertiesRequested(int row, QPoint globalPos);

protected:
    void OnSizePage(int cx, int cy) override;
    void DrawPage(QPainter& painter) override;
    virtual void ShowAdvancedSettings() = 0;

private:
    class ChooserAdapter;
    void OnOptionChanged(const FoundPartitionOptionChange& change);

    CButtonPlus* m_settings;
    QFont m_headerFont;
    CLostPartitionCtrlContainer* m_chooser;
    std::unique_ptr<ChooserAdapter> m_adapter;
    QString m_title;
    QString m_subtitle;
};

// Page 7: complete recovery.
class CCompleteRecoveryScanPartitionDeviceSelectPage : public CScanPartitionDeviceSelectPage {
    Q_OBJECT
public:
    explicit CCompleteRecoveryScanPartitionDeviceSelectPage(QWidget* parent = nullptr);

protected:
    void ShowAdvancedSettings() override;
};

// Page 8: the full scan of a disk in partition recovery.
class CLostRecoveryScanPartitionDeviceSelectPage : public CScanPartitionDeviceSelectPage {
    Q_OBJECT
public:
    explicit CLostRecoveryScanPartitionDeviceSelectPage(QWidget* parent = nullptr);

protected:
    void ShowAdvancedSettings() override;
};
