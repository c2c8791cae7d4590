/*
 * Plays the wizard's windows in memory, so the controllers can run without a screen. HeadlessSheet
 * builds the pages and Attach ties them to their controllers; prompts and tool dialogs answer from
 * values set beforehand. HeadlessProgressFactory makes the progress dialogs, which count the calls
 * made to them and can cancel at a chosen call. Several dialogs write their results into the
 * factory when destroyed, so it must outlive them and is read afterwards.
 */
#include "app/controllers/Headless.h"

#include "app/controllers/WizardContext.h"
#include "platform/DestinationFolder.h"

// Trims spaces and tabs from the end only; leading ones stay, and a text of nothing but blanks
// becomes empty.
std::string HeadlessDestinationPage::GetDestinationPath() {
    size_t end = m_typed.size();
    while (end > 0 && (m_typed[end - 1] == ' ' || m_typed[end - 1] == '\t')) --end;
    return m_typed.substr(0, end);
}

int HeadlessDestinationPage::CheckFreeSpace() {
    if (DestinationHasRoomFor(GetDestinationPath(), m_selectedBytes)) return 1;
    // The result is 0 with or without a prompter; without one the refusal is just silent.
    if (m_pPrompter != nullptr)
        m_pPrompter->MessageBox(m_pOwner, "The free space is not enough, please select other drive.", kPromptCaption,
                                PROMPT_OK | PROMPT_ICON_EXCLAMATION);
    return 0;
}

std::unique_ptr<IRecoveringDialog> HeadlessProgressFactory::CreateRecoveringDialog() {
    ++m_recoveringMade;
    return std::make_unique<HeadlessRecoveringDialog>(this);
}

void HeadlessRecoveringDialog::Run(IFileView* selection, IStorageDevice* source, const std::string& destination) {
    NodeStatistics statistics;
    selection->GetStatistics(&statistics);
    m_fileCount = static_cast<int>(statistics.dwCheckedFiles);
    // The totals are set once, before the first tree, because all the trees below add to the same
    // counts.
    m_counts.Begin(m_fileCount, statistics.u64CheckedBytes);
    for (CFileSystemNode* tree : selection->GetCheckedTrees()) {
        RecoverFolderArgs args;
        std::string created;
        const int ran = RecoverFolder(&m_counts, source, tree, &args, destination.c_str(), &created);
        // A tree that fails does not stop the loop. Its path is left out, but its walk is still
        // recorded with its result.
        if (ran && !created.empty()) m_paths.push_back(created);
        m_encryptedRawFiles += args.dwEncryptedRawFiles;
        m_walks.push_back({ran, args.nResult, args.dwFailedFiles});
    }
}

// Bytes and walks are added to what earlier dialogs left, so the factory holds the sums over all
// its recoveries.
HeadlessRecoveringDialog::~HeadlessRecoveringDialog() {
    m_pFactory->m_recoveredBytes += m_counts.Bytes();
    m_pFactory->m_recoverWalks.insert(m_pFactory->m_recoverWalks.end(), m_walks.begin(), m_walks.end());
}

void* HeadlessDeviceView::GetItemData(int index) {
    if (index < 0 || index >= static_cast<int>(m_rows.size())) return nullptr;
    return m_rows[index].itemData;
}

void HeadlessPartitionChooser::FillPartitionRows(int limit, std::vector<CSearchedPartitionInfo*>& candidates) {
    m_limit = limit;
    // Replaces the earlier rows along with their checks. The new rows hold plain pointers to the
    // candidates.
    m_rows = BuildFoundPartitionRows(limit, candidates);
}

int HeadlessPartitionChooser::GetCheckedCount() {
    int n = 0;
    for (const FoundPartitionRow& row : m_rows) n += row.checked ? 1 : 0;
    return n;
}

int HeadlessPartitionChooser::IsRowChecked(int row) {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return 0;
    return m_rows[row].checked ? 1 : 0;
}

CSearchedPartitionInfo* HeadlessPartitionChooser::GetPartitionInfo(int row) {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return nullptr;
    return m_rows[row].item;
}

void HeadlessPartitionChooser::SetSource(u32 kind, const std::string& name, u64 sectorCount) {
    m_source = {kind, name, sectorCount};
}

void HeadlessPartitionChooser::SetRowChecked(int row, bool checked) {
    if (row >= 0 && row < static_cast<int>(m_rows.size())) m_rows[row].checked = checked;
}

void HeadlessDeviceView::DeleteItem(int index) {
    if (index < 0 || index >= static_cast<int>(m_rows.size())) return;
    m_rows.erase(m_rows.begin() + index);
    // Keeps the selection on the same row: with row 3 selected, deleting row 1 makes it 2,
    // deleting row 3 clears it to -1, and deleting row 5 leaves it alone.
    if (m_selected == index) m_selected = -1;
    else if (m_selected > index) --m_selected;
}

// Parts a page does not need stay null. The destination and found-files parts follow from the
// index alone, and Attach counts on the save page having its destination.
HeadlessPage::HeadlessPage(int index, u32 helpContextId, bool hasDeviceView, bool hasChooser)
    : m_index(index), m_helpContextId(helpContextId) {
    if (hasDeviceView) m_deviceView = std::make_unique<HeadlessDeviceView>();
    if (hasChooser) m_chooser = std::make_unique<HeadlessPartitionChooser>();
    if (index == PAGE_SAVE_FILE) m_destination = std::make_unique<HeadlessDestinationPage>();
    if (index == PAGE_FILE_SELECT) m_foundFiles = std::make_unique<HeadlessFoundFilesView>();
}

HeadlessSheet::HeadlessSheet() {
    for (int i = 0; i < kWizardPageCount; ++i) {
        // The range test needs the device pages to have consecutive indexes. Pages are added in
        // index order, so m_pages[i] is page i everywhere else.
        bool devicePage = i >= PAGE_DELETE_RECOVERY_PARTITION && i <= PAGE_LOST_RECOVERY_PARTITION;
        bool chooserPage = i == PAGE_COMPLETE_RECOVERY_SCAN_PARTITION || i == PAGE_LOST_RECOVERY_SCAN_PARTITION;
        m_pages.push_back(std::make_unique<HeadlessPage>(i, kPageHelpContextIds[i], devicePage, chooserPage));
    }
}

// The prompter is taken from the services here, so it has to be set before this call. AttachPages
// comes last, when each page knows its controller.
void HeadlessSheet::Attach(WizardContext& context) {
    for (int i = 0; i < kWizardPageCount; ++i) m_pages[i]->SetController(context.GetController(i));
    m_pages[PAGE_SAVE_FILE]->Destination()->SetPrompter(context.Services().prompter, m_pages[PAGE_SAVE_FILE].get());
    context.AttachPages();
}

// An index out of range changes neither the current page nor the record of shown pages.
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
    // Queued answers are used in order, whatever the style of the prompt, so the queue must match
    // the sequence of message boxes.
    if (!m_answers.empty()) {
        int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // The low four bits hold the button set. The mask drops the icon, so PROMPT_YESNO with a
    // question icon still counts as a yes/no prompt.
    return (style & 0xF) == PROMPT_YESNO ? m_defaultYesNo : PROMPT_ANSWER_OK;
}

// Recorded with the last field true to tell it from a message box. It takes nothing from the
// queued answers.
bool ScriptedPrompter::ShowCheckboxPrompt(IWizardPage* owner, const char* text) {
    m_shown.push_back({text ? text : "", kPromptCaption, PROMPT_OK | PROMPT_ICON_INFORMATION, true});
    return m_tickCheckbox;
}

void HeadlessBuildDirectoryDialog::Begin(const char* text, int total) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_captions.emplace_back(text ? text : "");
    }
    // Counted after the lock is released: Count runs the callback, and one that asked for Captions
    // would otherwise wait forever on a mutex its own thread holds.
    Count();
}

HeadlessBuildDirectoryDialog::HeadlessBuildDirectoryDialog(long cancelAtCall, HeadlessProgressFactory* factory,
                                                           std::function<void()> onCallback)
    : m_cancelAtCall(cancelAtCall),
      m_pFactory(factory),
      m_onCallback(std::move(onCallback)),
      m_clock(factory != nullptr ? &factory->m_buildTime : nullptr) {}

HeadlessBuildDirectoryDialog::~HeadlessBuildDirectoryDialog() {
    if (m_pFactory == nullptr) return;
    // Each dialog overwrites m_last, so it describes the one destroyed most recently.
    m_pFactory->m_last = {Captions(), m_calls.load(), m_cancelled.load(), m_shown, m_ended};
}

int HeadlessBuildDirectoryDialog::Count() {
    // fetch_add returns the old value, so adding 1 gives this call its own number even across
    // threads. With m_cancelAtCall 3, the first two calls return 0 and the third and later ones
    // -1; 0 sets no cancelling call.
    long call = m_calls.fetch_add(1) + 1;
    if (m_onCallback) m_onCallback();
    if (m_cancelAtCall > 0 && call >= m_cancelAtCall) m_cancelled.store(true);
    return m_cancelled.load() ? -1 : 0;
}

std::vector<std::string> HeadlessBuildDirectoryDialog::Captions() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_captions;
}

// The factory is required here, since its clock field is used at once, whereas
// HeadlessBuildDirectoryDialog also works with null.
HeadlessStateDialog::HeadlessStateDialog(HeadlessProgressFactory* factory, const char* title)
    : m_pFactory(factory), m_title(title != nullptr ? title : ""), m_clock(&factory->m_stateTime) {}

HeadlessStateDialog::~HeadlessStateDialog() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Appended, so the records of earlier state dialogs are kept, in order of destruction.
    m_pFactory->m_stateDialogs.push_back({m_title, m_captions, m_calls.load(), m_shown, m_ended});
}

void HeadlessStateDialog::Begin(const char* text, int) {
    Count();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_captions.emplace_back(text != nullptr ? text : "");
}

std::unique_ptr<IBuildDirectoryDialog> HeadlessProgressFactory::CreateStateDialog(const char* title) {
    return std::make_unique<HeadlessStateDialog>(this, title);
}

std::unique_ptr<IBuildDirectoryDialog> HeadlessProgressFactory::CreateBuildDirectoryDialog() {
    ++m_made;
    long cancelAt = m_cancelNextAtCall;
    // The cancel setting serves one dialog: it is cleared once read, so the next dialog runs
    // uncancelled unless it is set again. The scan and search dialogs below do the same with their
    // own settings.
    m_cancelNextAtCall = 0;
    return std::make_unique<HeadlessBuildDirectoryDialog>(cancelAt, this, m_onCallback);
}

bool HeadlessIntelligentSearchDialog::Count() {
    const long call = m_calls.fetch_add(1) + 1;
    if (m_cancelAtCall > 0 && call >= m_cancelAtCall) m_cancelled.store(true);
    return m_cancelled.load();
}

void HeadlessIntelligentSearchDialog::SetPos(u64 step) {
    // Points at a field of the factory when made there, so the last step can be read after the
    // dialog is gone.
    if (m_lastStep != nullptr) m_lastStep->store(step);
    Count();
}

void HeadlessIntelligentSearchDialog::GetStatistics(SearchStatistics* out) {
    // Reading the statistics counts as a call too, and so moves the point at which a set cancel
    // takes effect.
    Count();
    std::lock_guard<std::mutex> lock(m_mutex);
    *out = m_statistics;
}

void HeadlessIntelligentSearchDialog::SetStatistics(const SearchStatistics* in) {
    Count();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statistics = *in;
}

// Frees only the records nobody took; TakeFoundPartitions empties the list of those it hands over.
HeadlessLostPartitionSearchDialog::~HeadlessLostPartitionSearchDialog() { FreeLostPartitions(m_found); }

bool HeadlessLostPartitionSearchDialog::Count() {
    const long call = m_calls.fetch_add(1) + 1;
    if (m_cancelAtCall > 0 && call >= m_cancelAtCall) m_cancelled.store(true);
    return m_cancelled.load();
}

void HeadlessLostPartitionSearchDialog::AddFoundPartition(const LostPartitionRecord* record) {
    // A null record still counts as a call, though nothing is added.
    Count();
    if (record == nullptr) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_found.push_back(*record);
}

void HeadlessLostPartitionSearchDialog::TakeFoundPartitions(std::vector<LostPartitionRecord>& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    out.insert(out.end(), m_found.begin(), m_found.end());
    // The records now belong to the caller. Left in the list, they would be freed again by the
    // destructor.
    m_found.clear();
}

std::unique_ptr<IIntelligentSearchDialog> HeadlessProgressFactory::CreateIntelligentSearchDialog() {
    ++m_scansMade;
    const long cancelAt = m_cancelNextScanAtCall;
    m_cancelNextScanAtCall = 0;
    return std::make_unique<HeadlessIntelligentSearchDialog>(cancelAt, &m_scanTime, &m_lastScanStep);
}

std::unique_ptr<ILostPartitionSearchDialog> HeadlessProgressFactory::CreateLostPartitionSearchDialog() {
    ++m_searchesMade;
    const long cancelAt = m_cancelNextSearchAtCall;
    m_cancelNextSearchAtCall = 0;
    return std::make_unique<HeadlessLostPartitionSearchDialog>(cancelAt, &m_searchTime);
}

bool HeadlessToolDialogs::ChooseRawImageFile(std::string* path) {
    ++m_rawImageChoices;
    // An empty path plays the user cancelling. The choice has been counted by then, and the
    // caller's path is left as it was.
    if (m_rawImagePath.empty()) return false;
    *path = m_rawImagePath;
    return true;
}

bool HeadlessToolDialogs::RunDiskImageWizard(IStorageDevice* source, const std::string& caption, u32 heads,
                                             CreatedDiskImage* created) {
    // The run is recorded before the outcome is decided, so cancelled wizards show up in the list
    // as well.
    m_imageWizardRuns.push_back({source, caption, heads});
    if (m_createdImage.indexPath.empty()) return false;
    *created = m_createdImage;
    return true;
}

bool HeadlessToolDialogs::RunOpenImageWizard(std::string* indexPath) {
    // As with the raw image, an empty path means cancelled and leaves the output untouched.
    if (m_openImagePath.empty()) return false;
    *indexPath = m_openImagePath;
    return true;
}
