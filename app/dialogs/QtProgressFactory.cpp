/*
 * Gives the callers progress dialogs behind plain interfaces. Each wrapper owns its dialog as a
 * member and passes calls on, so the widget lives exactly as long as the returned pointer. As
 * creating a wrapper creates the widget, the factory must be called on the user-interface thread.
 */
#include "app/dialogs/QtProgressFactory.h"

#include "app/dialogs/ProgressDialogs.h"
#include "app/dialogs/RecoveringDlg.h"

namespace {

class QtBuildDirectoryDialog : public IBuildDirectoryDialog {
public:
    void Show() override { m_dialog.ShowOverMainWindow(); }
    IDIRBuildCallback* GetCallback() override { return m_dialog.Callback(); }
    bool IsCancelled() override { return m_dialog.Cancelled(); }
    // Only hides the window; the cancelled flag and the callback remain usable until the wrapper
    // is destroyed.
    void EndDialog() override { m_dialog.hide(); }

private:
    CBuildDirectoryDlg m_dialog;
};

class QtStateDialog : public IBuildDirectoryDialog {
public:
    explicit QtStateDialog(const char* title) {
        m_dialog.setWindowTitle(QString::fromUtf8(title != nullptr ? title : ""));
        // Done before the dialog is shown, so Cancel does not appear, whichever thread later calls
        // Begin.
        m_dialog.SetIgnoreCancel(true);
    }
    void Show() override { m_dialog.ShowOverMainWindow(); }
    IDIRBuildCallback* GetCallback() override { return m_dialog.Callback(); }
    // With Cancel ignored, the user has no way to set the flag.
    bool IsCancelled() override { return false; }
    void EndDialog() override { m_dialog.hide(); }

private:
    CBuildDirectoryDlg m_dialog;
};

class QtIntelligentSearchDialog : public IIntelligentSearchDialog {
public:
    void Show() override { m_dialog.ShowOverMainWindow(); }
    // The dialog is its own callback, so the pointer must not be used after the wrapper is gone.
    IIntelligentSearchCallback* GetCallback() override { return &m_dialog; }
    bool WasCancelled() override { return m_dialog.Cancelled(); }
    void EndDialog() override { m_dialog.hide(); }

private:
    CIntelligentSearchingDialog m_dialog;
};

class QtLostPartitionSearchDialog : public ILostPartitionSearchDialog {
public:
    void Show() override { m_dialog.ShowOverMainWindow(); }
    IPartitionSearchCallback* GetCallback() override { return &m_dialog; }
    bool WasCancelled() override { return m_dialog.Cancelled(); }
    void EndDialog() override { m_dialog.hide(); }
    // Call this before the wrapper is destroyed, as the dialog releases the records left in it.
    void TakeFoundPartitions(std::vector<LostPartitionRecord>& out) override { m_dialog.TakeFoundPartitions(out); }

private:
    CLostPartitionSearchingDialog m_dialog;
};

}  // namespace

std::unique_ptr<IRecoveringDialog> QtProgressDialogFactory::CreateRecoveringDialog() {
    // Needs no wrapper: the dialog class itself serves as the interface.
    return std::make_unique<CRecoveringDlg>();
}

std::unique_ptr<IBuildDirectoryDialog> QtProgressDialogFactory::CreateBuildDirectoryDialog() {
    return std::make_unique<QtBuildDirectoryDialog>();
}

std::unique_ptr<IBuildDirectoryDialog> QtProgressDialogFactory::CreateStateDialog(const char* title) {
    return std::make_unique<QtStateDialog>(title);
}

std::unique_ptr<IIntelligentSearchDialog> QtProgressDialogFactory::CreateIntelligentSearchDialog() {
    return std::make_unique<QtIntelligentSearchDialog>();
}

std::unique_ptr<ILostPartitionSearchDialog> QtProgressDialogFactory::CreateLostPartitionSearchDialog() {
    return std::make_unique<QtLostPartitionSearchDialog>();
}
