// What every page controller shares: its page, its predecessor, and the chain rules that a
// controller follows unless its page says otherwise.
//   Next:     the page's work; on success the successor gets this controller as predecessor and
//             is activated, on failure or cancel the page stays.
//   Activate: prepare the page and show it.
//   Back:     Reset, then the predecessor's Activate (the predecessor kept its results).
//   Home:     Reset, then the predecessor's Home, down to the mode page.
#pragma once

#include "app/controllers/WizardContext.h"
#include "app/controllers/WizardPageController.h"
#include "app/controllers/WizardServices.h"

// The link from a controller to its page, set once when the sheet is built.
class WizardPageLink {
public:
    virtual ~WizardPageLink() = default;
    void SetPage(IWizardPage* page) { m_pPage = page; }
    IWizardPage* GetPage() const { return m_pPage; }

protected:
    IWizardPage* m_pPage = nullptr;
};

// True when making `previous` the predecessor of `self` would close a loop in the chain. The
// chain is at most one controller per page long, so a walk of that many steps settles it.
bool WouldCloseChainLoop(const IWizardPageController* self, IWizardPageController* previous);

template <class Interface>
class WizardPageControllerBase : public Interface, public WizardPageLink {
public:
    WizardPageControllerBase(WizardContext& context, int pageIndex) : m_context(context), m_pageIndex(pageIndex) {}

    void Activate() override { ShowOwnPage(); }
    void OnHome() override {
        this->Reset();
        if (m_pPrevController != nullptr) m_pPrevController->OnHome();
    }
    void OnBack() override {
        this->Reset();
        if (m_pPrevController != nullptr) m_pPrevController->Activate();
    }
    void OnNext() override {}
    // The predecessor is set each time the controller is entered and never cleared. A
    // predecessor that would make the chain a loop (only a damaged saved state could ask for
    // one) is refused, so that Home and the chain queries always end.
    void SetPrevController(IWizardPageController* previous) override {
        if (WouldCloseChainLoop(this, previous)) return;
        m_pPrevController = previous;
    }
    IWizardPageController* GetPrevController() override { return m_pPrevController; }

    int GetPageIndex() const { return m_pageIndex; }

protected:
    WizardContext& Context() const { return m_context; }
    void ShowOwnPage() { m_context.Sheet().ShowPage(m_pageIndex); }
    // The chain's mode as the predecessor answers it, 3 when there is none.
    int PredecessorRecoveryMode() {
        return m_pPrevController != nullptr ? m_pPrevController->GetRecoveryMode() : RECOVERY_MODE_NONE;
    }
    ControllerSource* PredecessorSource(ControllerSource* source) {
        if (m_pPrevController != nullptr) return m_pPrevController->GetSource(source);
        *source = ControllerSource{};
        return source;
    }
    // Hands the run on to the next step.
    void ContinueWith(IWizardPageController* next) {
        next->SetPrevController(this);
        next->Activate();
    }
    int Ask(const char* text, u32 style) { return m_context.Prompter().MessageBox(m_pPage, text, kPromptCaption, style); }

    WizardContext& m_context;
    const int m_pageIndex;
    IWizardPageController* m_pPrevController = nullptr;
};
