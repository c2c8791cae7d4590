#include "app/controllers/Headless.h"

#include "app/controllers/WizardContext.h"

void* HeadlessDeviceView::GetItemData(int index) {
    if (index < 0 || index >= static_cast<int>(m_rows.size())) return nullptr;
    return m_rows[index].itemData;
}

HeadlessPage::HeadlessPage(int index, u32 helpContextId, bool hasDeviceView)
    : m_index(index), m_helpContextId(helpContextId) {
    if (hasDeviceView) m_deviceView = std::make_unique<HeadlessDeviceView>();
}

HeadlessSheet::HeadlessSheet() {
    for (int i = 0; i < kWizardPageCount; ++i) {
        bool devicePage = i >= PAGE_DELETE_RECOVERY_PARTITION && i <= PAGE_LOST_RECOVERY_PARTITION;
        m_pages.push_back(std::make_unique<HeadlessPage>(i, kPageHelpContextIds[i], devicePage));
    }
}

void HeadlessSheet::Attach(WizardContext& context) {
    for (int i = 0; i < kWizardPageCount; ++i) m_pages[i]->SetController(context.GetController(i));
    context.AttachPages();
}

void HeadlessSheet::ShowPage(int index) {
    if (index < 0 || index >= kWizardPageCount) return;
    m_currentIndex = index;
    m_shown.push_back(index);
}

IWizardPage* HeadlessSheet::GetPage(int index) {
    if (index < 0 || index >= kWizardPageCount) return nullptr;
    return m_pages[index].get();
}

int ScriptedPrompter::MessageBox(IWizardPage* owner, const char* text, const char* caption, u32 style) {
    m_shown.push_back({text ? text : "", caption ? caption : "", style, false});
    if (!m_answers.empty()) {
        int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    return (style & 0xF) == PROMPT_YESNO ? m_defaultYesNo : PROMPT_ANSWER_OK;
}

bool ScriptedPrompter::ShowCheckboxPrompt(IWizardPage* owner, const char* text) {
    m_shown.push_back({text ? text : "", kPromptCaption, PROMPT_OK | PROMPT_ICON_INFORMATION, true});
    return m_tickCheckbox;
}

void HeadlessBuildDirectoryDialog::Begin(const char* text, int total) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_captions.emplace_back(text ? text : "");
    }
    Count();
}

HeadlessBuildDirectoryDialog::~HeadlessBuildDirectoryDialog() {
    if (m_pFactory == nullptr) return;
    m_pFactory->m_last = {Captions(), m_calls.load(), m_cancelled.load(), m_shown, m_ended};
}

int HeadlessBuildDirectoryDialog::Count() {
    long call = m_calls.fetch_add(1) + 1;
    if (m_onCallback) m_onCallback();
    if (m_cancelAtCall > 0 && call >= m_cancelAtCall) m_cancelled.store(true);
    return m_cancelled.load() ? -1 : 0;
}

std::vector<std::string> HeadlessBuildDirectoryDialog::Captions() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_captions;
}

std::unique_ptr<IBuildDirectoryDialog> HeadlessProgressFactory::CreateBuildDirectoryDialog() {
    ++m_made;
    long cancelAt = m_cancelNextAtCall;
    m_cancelNextAtCall = 0;
    return std::make_unique<HeadlessBuildDirectoryDialog>(cancelAt, this, m_onCallback);
}
