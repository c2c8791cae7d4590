/*
 * Owns the page controllers of one wizard run and makes them reachable by page index and through
 * Current. The constructor builds and registers them, AttachPages gives them the sheet's pages,
 * and DetachPages takes the pages away again. Contexts can nest: each remembers the one before it
 * and restores it when it ends.
 */
#include "app/controllers/WizardContext.h"

#include <stdexcept>

#include "app/controllers/CompleteRecoveryControllers.h"
#include "app/controllers/DeleteRecoveryPartitionDeviceSelectController.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/LostRecoveryControllers.h"
#include "app/controllers/RecoveryModeSelectController.h"
#include "app/controllers/SaveControllers.h"
#include "app/controllers/WizardPageControllerBase.h"

namespace {

WizardContext* g_current = nullptr;

// The same controller is entered under its two base types, so its page index must be below
// kWizardPageCount and used by no other.
template <class Controller>
void Register(std::unique_ptr<Controller>& slot, WizardContext& context, IWizardPageController** byPage,
              WizardPageLink** links) {
    slot = std::make_unique<Controller>(context);
    byPage[slot->GetPageIndex()] = slot.get();
    links[slot->GetPageIndex()] = slot.get();
}

}  // namespace

WizardContext::WizardContext(const WizardServices& services) : m_services(services), m_previous(g_current) {
    // Set before the controllers are made, so that Current already answers during their
    // constructors.
    g_current = this;
    Register(m_modeSelect, *this, m_byPage, m_links);
    Register(m_deletePartition, *this, m_byPage, m_links);
    Register(m_completePartition, *this, m_byPage, m_links);
    Register(m_lostDisk, *this, m_byPage, m_links);
    Register(m_lostPartition, *this, m_byPage, m_links);
    Register(m_saveResult, *this, m_byPage, m_links);
    Register(m_saveFile, *this, m_byPage, m_links);
    Register(m_completeScan, *this, m_byPage, m_links);
    Register(m_lostScan, *this, m_byPage, m_links);
    Register(m_fileSelect, *this, m_byPage, m_links);
}

WizardContext::~WizardContext() {
    // Exactly the reverse of the order of creation, with this context still current, so a
    // controller that is going can reach those made before it.
    m_fileSelect.reset();
    m_lostScan.reset();
    m_completeScan.reset();
    m_saveFile.reset();
    m_saveResult.reset();
    m_lostPartition.reset();
    m_lostDisk.reset();
    m_completePartition.reset();
    m_deletePartition.reset();
    m_modeSelect.reset();
    if (g_current == this) g_current = m_previous;
}

WizardContext& WizardContext::Current() {
    if (g_current == nullptr) throw std::logic_error("no wizard context");
    return *g_current;
}

IImageOpener& WizardContext::Images() const {
    static NoImageOpener refuse;
    return m_services.images != nullptr ? *m_services.images : refuse;
}

IWizardPageController* WizardContext::GetController(int pageIndex) const {
    if (pageIndex < 0 || pageIndex >= kWizardPageCount) return nullptr;
    return m_byPage[pageIndex];
}

void WizardContext::AttachPages() {
    // The links are used without a null test, so the constructor must have registered a controller
    // for every page index.
    for (int i = 0; i < kWizardPageCount; ++i) m_links[i]->SetPage(m_services.sheet ? m_services.sheet->GetPage(i) : nullptr);
}

void WizardContext::DetachPages() {
    // The found-files page lets go of the tree first: the controller frees it without its page.
    if (m_fileSelect) {
        IWizardPage* page = m_fileSelect->GetPage();
        // Must come before the loop below, which cuts the link through which the page is found.
        if (IFoundFilesView* view = page != nullptr ? page->GetFoundFilesView() : nullptr) view->Reset();
    }
    for (WizardPageLink* link : m_links) link->SetPage(nullptr);
}

bool WouldCloseChainLoop(const IWizardPageController* self, IWizardPageController* previous) {
    IWizardPageController* walk = previous;
    for (int steps = 0; walk != nullptr; ++steps) {
        // If B already follows A, giving A the predecessor B walks from B to A and returns true.
        // The step limit ends a walk through a loop that does not contain self.
        if (walk == self || steps > kWizardPageCount) return true;
        walk = walk->GetPrevController();
    }
    return false;
}
