// The found-files page over the quick tree of a FAT32 volume made by mkfs.vfat and mtools, driven
// offscreen through its real widgets: the controller hands the tree over, the page's dialogs run
// through its modal hook so the test can drive them, and its message boxes go to the wizard's
// scripted prompter.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <filesystem>

#include "app/FileSelectPage.h"
#include "app/controllers/FileSelectController.h"
#include "app/controllers/Headless.h"
#include "app/controllers/QuickTreeEntries.h"
#include "app/controllers/WizardContext.h"
#include "discovery/DiskDeviceRecord.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "storage/FileSystemType.h"
#include "storage/ImageFileDevice.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/FatTestImage.h"
#include "tests/support/TmpfsMount.h"
#include "tests/support/TreeFiles.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/DisplayFormat.h"
#include "ui/controls/FilePreviewDlg.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/FileTreeCtrl.h"
#include "ui/controls/TabCtrlPlus.h"
#include "ui/controls/TempPathName.h"
#include "ui/controls/ThumbnailLoader.h"
#include "ui/tools/FindFileDlg.h"
#include "ui/tools/SearchFileDlg.h"

namespace {

// At least ten are needed: the searches for photo_0* expect exactly PHOTO_00 to PHOTO_09.
constexpr int kManyPhotos = 30;
// 105906176 bytes, one MiB past the largest size that the preview accepts.
constexpr u64 kBigFile = 101ull << 20;

// The step before the found-files step: it names the image as the source of the run.
class ImageSource : public IWizardPageController {
public:
    // The record is borrowed. The fixture declares it before this controller, so it is there first
    // and goes last.
    explicit ImageSource(DiskDeviceRecord* record) : m_record(record) {}
    void Activate() override {}
    void OnHome() override {}
    void OnBack() override {}
    void OnNext() override {}
    void SetPrevController(IWizardPageController*) override {}
    IWizardPageController* GetPrevController() override { return nullptr; }
    int GetRecoveryMode() override { return RECOVERY_MODE_DELETED; }
    // Fills in the caller's structure and returns that same pointer; nothing is allocated.
    ControllerSource* GetSource(ControllerSource* source) override {
        source->kind = SOURCE_DISK_ITEM;
        source->item = m_record;
        return source;
    }

private:
    DiskDeviceRecord* m_record;
};

// The image together with the bytes that went into it, so that a test can compare recovered files
// with what was written. The folder object is kept here because the image lies inside it.
struct Volume {
    std::unique_ptr<FatTempDir> dir;
    std::string image;
    std::map<std::string, std::vector<u8>> files;  // path below the volume's root -> bytes
    bool made = false;
};

// Builds the volume on the first call and hands out the same one afterwards. Each early return
// leaves made false, which the fixture turns into a skip.
Volume& TheVolume() {
    static Volume v;
    static bool tried = false;
    if (tried) return v;
    // Set before the work starts, so a failed attempt is not repeated for each test.
    tried = true;
    if (!HaveTools({"mkfs.vfat", "mcopy", "mmd"})) return v;
    v.dir = std::make_unique<FatTempDir>();
    v.image = v.dir->File("photos.img");
    // The size is in blocks of 1024 bytes: 163840 of them are 160 MiB, enough for the 101 MiB
    // picture and the small files.
    if (!RunTool({"mkfs.vfat", "--invariant", "-F", "32", "-n", "PHOTOS", "-C", v.image, "163840"})) return v;
    // A parent comes before its children, as mmd can only make a folder inside one that exists.
    for (const char* folder : {"DCIM", "DCIM/TRIP", "DCIM/MANY", "MUSIC"})
        if (!RunTool({"mmd", "-i", v.image, std::string("::/") + folder})) return v;
    // Short names only, as the quick tree reads them.
    std::vector<std::pair<std::string, std::vector<u8>>> planned = {
        {"DCIM/SUNSET.JPG", PhotoBytes(70000, 1)}, {"DCIM/TRIP/HILL.JPG", PhotoBytes(123457, 2)},
        {"DCIM/TRIP/EMPTY.JPG", {}},               {"MUSIC/SONG.MP3", PatternBytes(40000, 3)},
    };
    // Sizes run from 30000 bytes for PHOTO_00 to 32813 for PHOTO_29, and the second argument from
    // 10 to 39, apart from the 1 to 3 used above, so no two photos are made from the same values.
    for (int i = 0; i < kManyPhotos; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "DCIM/MANY/PHOTO_%02d.JPG", i);
        planned.emplace_back(name, PhotoBytes(30000 + 97 * i, 10 + i));
    }
    int n = 0;
    for (auto& [path, bytes] : planned) {
        // Numbered names keep the local copies apart whatever the names on the volume are.
        const std::string local = v.dir->File("src" + std::to_string(n++));
        WriteWholeFile(local, bytes);
        if (!RunTool({"mcopy", "-i", v.image, local, "::/" + path})) return v;
        // Recorded only after the copy worked. The bytes are moved, so the planned entry is empty
        // from here on.
        v.files[path] = std::move(bytes);
    }
    // A 101 MiB picture of zeros, sparse where it is made.
    const std::string big = v.dir->File("big");
    WriteWholeFile(big, {});
    // Growing an empty file fills it with zeros without writing them. This picture is not entered
    // in files, which the count in the first test allows for.
    std::filesystem::resize_file(big, kBigFile);
    if (!RunTool({"mcopy", "-i", v.image, big, "::/DCIM/BIG.JPG"})) return v;
    v.made = true;
    return v;
}

// Puts a real page and its controller together over the shared image, with scripted services
// around them. Each test gets its own context, page and tree, so checks and selections made in one
// do not reach the next.
class FoundFilesPage : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        if (!TheVolume().made) GTEST_SKIP() << "the FAT32 volume could not be made here";
        m_device = std::make_unique<CImageFileDevice>(TheVolume().image.c_str());
        // The record only borrows the device, which the fixture keeps alive through the test.
        m_record.device = m_device.get();
        WizardServices services;
        services.sheet = &m_sheet;
        services.prompter = &m_prompter;
        services.progress = &m_progress;
        services.tools = &m_tools;
        m_context = std::make_unique<WizardContext>(services);
        m_sheet.Attach(*m_context);
        m_page = std::make_unique<CFileSelectPage>();
        m_page->resize(900, 560);
        m_page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_page.get()));
        // Page and controller are made known to each other, and the source step linked in, before
        // SetTree, since that call makes the controller hand the tree to the page.
        m_page->SetController(&Controller());
        Controller().SetPage(m_page.get());
        Controller().SetPrevController(&m_source);
        // From here on the page's dialogs go through RunModal, which returns without waiting for a
        // user.
        m_page->m_runModal = [this](QDialog* dialog) { return RunModal(dialog); };
        m_tree = BuildTree();
        ASSERT_NE(m_tree, nullptr);
        Controller().SetTree(m_tree);
    }
    void TearDown() override {
        m_context.reset();  // the controller frees the tree after the page let go of it
        m_page.reset();
    }

    CFileSelectController& Controller() { return m_context->FileSelect(); }
    // The volume's quick tree under a "Root" top, as complete recovery hands its trees over.
    CFileSystemNode* BuildTree() {
        // A null result passes up through this function and stops SetUp at its assertion.
        HeadlessBuildDirectoryDialog build(0, nullptr);
        CFileSystemNode* volume = RunFatQuickBuild(&build, m_device.get(), FS_FAT32, 1, [] {});
        if (volume == nullptr) return nullptr;
        CFileSystemNode* root = CreateFileSystemNode();
        CMyFileProperties* p = CreateMyFileProperties();
        p->SetName("Root");
        // 0x10 marks a folder, the same bit that the refusal table below uses, and 0xFF declares
        // the fields valid.
        p->m_wAttributes = 0x10;
        p->m_dwValidFields = 0xFF;
        root->m_pProperties = p;
        AttachChildNode(root, volume);
        // The quick build leaves out files without clusters; an empty file is found by other
        // builds, so one joins TRIP here.
        for (const auto& [path, node] : FilesOf(root)) {
            if (path.find("/TRIP/HILL.JPG") == std::string::npos) continue;
            CFileNode* empty = CreateFileNode();
            CMyFileProperties* e = CreateMyFileProperties();
            e->SetName("EMPTY.JPG");
            e->m_dwValidFields = 0xFF & ~0x40u;
            empty->m_pProperties = e;
            // Attached to the parent of HILL.JPG, which is the TRIP folder.
            AttachChildNode(node->m_pParent, empty);
            break;
        }
        // Nodes were attached after the quick build, so the totals are computed anew; the page
        // shows them as they stand in the tree.
        root->RecomputeStatistics();
        return root;
    }
    // Compares with case, unlike the search dialog, so callers pass the upper-case endings that
    // the volume uses.
    size_t FilesEndingIn(const std::string& suffix) {
        size_t n = 0;
        for (const auto& [p, node] : FilesOf(m_tree)) n += p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0;
        return n;
    }
    // Finds a file by its full path or by an ending that starts at a slash: DCIM/TRIP/HILL.JPG
    // matches below any top folders, while ILL.JPG matches nothing. Null when there is no such
    // file, which callers have to check or rule out.
    CFileNode* Node(const std::string& path) {
        for (const auto& [p, node] : FilesOf(m_tree))
            if (p == path || (p.size() > path.size() && p.compare(p.size() - path.size() - 1, std::string::npos, "/" + path) == 0))
                return node;
        return nullptr;
    }
    // Shows the node's folder in the browser and selects the node in the list.
    void SelectInBrowser(CFileNode* node) {
        // A failed assertion here leaves this helper only; the calling test goes on.
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(m_page->BrowseList()->LocateNode(node));
        ASSERT_EQ(m_page->BrowseList()->GetItemNode(m_page->BrowseList()->GetSelectedIndex()), node);
    }
    // Runs the script while the dialog is showing and returns straight after it, so the whole
    // exchange is over when the click that opened the dialog returns. Without a script, or with
    // one that closes nothing, the result stays at QDialog's initial 0, which is a cancel.
    int RunModal(QDialog* dialog) {
        ++m_modals;
        dialog->show();
        if (m_script) m_script(dialog);
        return dialog->result();
    }
    // Runs a search through the page's button with the mask typed.
    void Search(const QString& mask, std::function<void(CSearchFileDlg&)> more = {}) {
        // The mask is captured by value and typed first; more can then change further fields
        // before OK is pressed.
        m_script = [mask, more](QDialog* d) {
            auto* dialog = dynamic_cast<CSearchFileDlg*>(d);
            ASSERT_NE(dialog, nullptr);
            dialog->Basic()->m_pName->setText(mask);
            if (more) more(*dialog);
            QTest::mouseClick(dialog->ButtonsPanel()->m_pOk, Qt::LeftButton);
        };
        QTest::mouseClick(m_page->SearchButton(), Qt::LeftButton);
        // Cleared so that a later dialog does not replay this search.
        m_script = nullptr;
    }
    // The texts of the boxes shown since the prompter was last cleared, in order.
    std::vector<std::string> Said() const {
        std::vector<std::string> out;
        for (const auto& s : m_prompter.ShownBoxes()) out.push_back(s.text);
        return out;
    }
    // Files in the temporary-file holder's folder (none before it made its folder).
    int TempFiles() const {
        const QString folder = CTempPathNameSignle::GetInstance().Folder();
        return folder.isEmpty() ? 0 : static_cast<int>(QDir(folder).entryList(QDir::Files).size());
    }

    HeadlessSheet m_sheet;
    ScriptedPrompter m_prompter;
    HeadlessProgressFactory m_progress;
    HeadlessToolDialogs m_tools;
    std::unique_ptr<CImageFileDevice> m_device;
    DiskDeviceRecord m_record;
    ImageSource m_source{&m_record};
    std::unique_ptr<CFileSelectPage> m_page;
    std::unique_ptr<WizardContext> m_context;
    // Borrowed: the controller frees the tree when it gets another one or when the context goes.
    CFileSystemNode* m_tree = nullptr;
    std::function<void(QDialog*)> m_script;
    int m_modals = 0;
};

TEST_F(FoundFilesPage, ANewTreeShowsItsTotalsInThumbnailsAndDropsTheSearchTab) {
    NodeStatistics s;
    m_tree->GetStatistics(&s);
    EXPECT_EQ(s.dwFiles, static_cast<u32>(FilesOf(m_tree).size()));
    // 34 files are on record. The tree has BIG.JPG besides, which is not recorded, and EMPTY.JPG
    // is added by hand in BuildTree, which makes 35.
    EXPECT_EQ(FilesOf(m_tree).size(), TheVolume().files.size() + 1);
    EXPECT_EQ(m_page->TotalsText(), QStringLiteral("Total %1 in %2 files").arg(FormatByteSize(static_cast<i64>(s.u64Bytes))).arg(s.dwFiles));
    EXPECT_EQ(m_page->SelectionText(), "Nothing selected");
    EXPECT_EQ(m_page->Tree(), m_tree);
    EXPECT_EQ(m_page->Browser()->TreePane()->Root(), m_tree);
    EXPECT_EQ(m_page->BrowseList()->View(), 2);
    EXPECT_EQ(m_page->SearchList()->View(), 2);
    EXPECT_EQ(m_page->Tabs()->TabCount(), 1);

    Search("*.jpg");
    ASSERT_EQ(m_page->Tabs()->TabCount(), 2);
    EXPECT_EQ(m_page->Tabs()->GetCurSel(), 1);
    EXPECT_EQ(m_page->Tabs()->Tab(1).caption, "Search Files (*.jpg) ");
    // The mask is in lower case and the names in upper case, so this also shows that case is
    // ignored: 34 of the 35 files, all but SONG.MP3.
    EXPECT_EQ(m_page->SearchList()->Items().size(), FilesEndingIn(".JPG"));
    EXPECT_EQ(m_page->CurrentList(), m_page->SearchList());

    // A check among the results: new totals, and back on the Files tab the folder shows it.
    CFileNode* hill = Node("DCIM/TRIP/HILL.JPG");
    ASSERT_NE(hill, nullptr);
    // The check is set in the results list, yet it belongs to the node, so the folder tree on the
    // other tab has to show it too.
    m_page->SearchList()->ToggleItemCheck(hill);
    EXPECT_EQ(m_page->SelectionText(), QStringLiteral("Selected %1 in 1 files").arg(FormatByteSize(123457)));
    // The point lies within the first tab, Files.
    QTest::mouseClick(m_page->Tabs(), Qt::LeftButton, {}, QPoint(8, 10));
    EXPECT_EQ(m_page->Tabs()->GetCurSel(), 0);
    FolderTreeModel* model = m_page->Browser()->TreePane()->Model();
    EXPECT_NE(model->IndexOf(hill->m_pParent).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // DCIM holds unchecked files beside the checked one, so its box can be neither empty nor full.
    EXPECT_EQ(model->IndexOf(hill->m_pParent->m_pParent).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);

    // A new tree: the search tab goes and nothing is selected.
    Search("*.mp3");
    ASSERT_EQ(m_page->Tabs()->TabCount(), 2);
    EXPECT_EQ(m_page->Tabs()->Tab(1).caption, "Search Files (*.mp3) ");  // replaced, not added
    // The old tree still belongs to the controller at this moment; SetTree below replaces it.
    m_tree = BuildTree();
    Controller().SetTree(m_tree);
    EXPECT_EQ(m_page->Tabs()->TabCount(), 1);
    EXPECT_EQ(m_page->Tabs()->GetCurSel(), 0);
    EXPECT_EQ(m_page->SelectionText(), "Nothing selected");
    EXPECT_TRUE(m_page->SearchList()->Items().empty());
}

// A pattern of up to 14 characters is kept whole and the caption ends in a bracket and a space.
// From 15 on the caption ends in three dots and a bracket, and at most 26 characters of the
// pattern remain. The text before the pattern has 14 characters, so 14 give 14 + 14 + 2 = 30 and
// 15 give 14 + 15 + 4 = 33.
TEST_F(FoundFilesPage, SearchTabCaptionsKeepOrCutThePattern) {
    struct Case {
        const char* pattern;
        const char* caption;
    } cases[] = {
        {"jpg", "Search Files (jpg) "},
        {"photo_0*.jpg**", "Search Files (photo_0*.jpg**) "},                            // 14: 30 characters
        {"photo_0*.jpg***", "Search Files (photo_0*.jpg***...)"},                        // 15: 33
        {"photo_0*.jpg***************", "Search Files (photo_0*.jpg**************...)"},  // 27: cut to 26
    };
    for (const Case& c : cases) EXPECT_EQ(SearchTabCaption(c.pattern), c.caption) << c.pattern;
    for (const Case& c : cases) {
        // The plain pattern is left to the caption check above, because the count of ten below
        // holds for the photo_0* patterns.
        if (std::string(c.pattern) == "jpg") continue;
        Search(c.pattern);
        ASSERT_EQ(m_page->Tabs()->TabCount(), 2) << c.pattern;
        EXPECT_EQ(m_page->Tabs()->Tab(1).caption, c.caption);
        // Further stars at the end match an empty rest, so the three patterns find the same ten
        // files.
        EXPECT_EQ(m_page->SearchList()->Items().size(), 10u);  // PHOTO_00 to PHOTO_09
    }
}

TEST_F(FoundFilesPage, TheSearchDialogStartsAtTheShownFolder) {
    // The folder node is reached through one of its files, since Node looks up files only.
    CFileNode* trip = Node("DCIM/TRIP/HILL.JPG")->m_pParent;
    ASSERT_TRUE(m_page->Browser()->TreePane()->Tree()->SelectNodeItem(trip));
    ASSERT_EQ(m_page->BrowseList()->m_pFolder, trip);
    std::vector<std::string> entries;
    int heightClosed = 0;
    int heightOpen = 0;
    int heightAgain = 0;
    // Readings are taken while the dialog is open and checked after the click has returned.
    m_script = [&](QDialog* d) {
        auto* dialog = dynamic_cast<CSearchFileDlg*>(d);
        ASSERT_NE(dialog, nullptr);
        QComboBox* box = dialog->Basic()->m_pLocation;
        for (int i = 0; i < box->count(); ++i) entries.push_back(box->itemText(i).toStdString());
        // Ticking the box unfolds its section and clearing it folds it again, so the dialog has to
        // grow and then return to its first height.
        QCheckBox* type = dialog->Section(1104)->m_pCheck;
        heightClosed = dialog->height();
        // Aimed near the left edge, where the box is drawn, not at the centre of the widget.
        QTest::mouseClick(type, Qt::LeftButton, {}, QPoint(7, type->height() / 2));
        heightOpen = dialog->height();
        QTest::mouseClick(type, Qt::LeftButton, {}, QPoint(7, type->height() / 2));
        heightAgain = dialog->height();
        // A mask with ':' is refused and the dialog ends cancelled.
        dialog->Basic()->m_pName->setText("a:b");
        QTest::mouseClick(dialog->ButtonsPanel()->m_pOk, Qt::LeftButton);
    };
    QTest::mouseClick(m_page->SearchButton(), Qt::LeftButton);
    // Under the tree's "Root" top, paths start at the volume.
    const std::string volume = NodeName(trip->m_pParent->m_pParent).toStdString();
    ASSERT_EQ(NodeName(m_tree).toStdString(), "Root");
    // The list offers everything, the volume, and the folder shown in the browser, in that order
    // and with backslashes between the parts.
    EXPECT_EQ(entries, (std::vector<std::string>{"(Everywhere)", volume, volume + "\\DCIM\\TRIP"}));
    EXPECT_GT(heightOpen, heightClosed);
    EXPECT_EQ(heightAgain, heightClosed);
    EXPECT_EQ(Said(), (std::vector<std::string>{"No files match specific criteria."}));
    // The refused search must not leave an empty results tab behind.
    EXPECT_EQ(m_page->Tabs()->TabCount(), 1);

    // Located from the results: the tree and the browse list follow, on the Files tab.
    Search("sunset*");
    ASSERT_EQ(m_page->SearchList()->Items().size(), 1u);
    // Selects the file in the results first, because the locate command works on the selection of
    // the current list.
    m_page->SearchList()->LocateNode(m_page->SearchList()->GetItemNode(0));
    EXPECT_TRUE(m_page->OnCommand(CFileSelectPage::kLocateCommand));
    CFileNode* sunset = Node("DCIM/SUNSET.JPG");
    EXPECT_EQ(m_page->Tabs()->GetCurSel(), 0);
    EXPECT_EQ(m_page->Browser()->TreePane()->SelectedNode(), sunset->m_pParent);
    EXPECT_EQ(m_page->BrowseList()->GetItemNode(m_page->BrowseList()->GetSelectedIndex()), sunset);
}

TEST_F(FoundFilesPage, FindWalksTheListAndTheTreeOfTheShownTab) {
    std::vector<std::string> steps;
    // Presses Find Next once and notes the outcome as the selected name, or a dash for none,
    // followed by the message if one came up. The prompter is cleared first so that an old message
    // is not taken for a new one.
    const auto press = [&](CFindFileDlg& dialog) {
        m_prompter.Clear();
        QTest::mouseClick(dialog.FindNextButton(), Qt::LeftButton);
        // Read anew at each press, so the list is that of the tab being shown.
        CFileListCtrl* list = m_page->CurrentList();
        const int i = list->GetSelectedIndex();
        std::string step = i < 0 ? "-" : NodeName(list->GetItemNode(i)).toStdString();
        if (!m_prompter.ShownBoxes().empty()) step += " / " + m_prompter.ShownBoxes().back().text;
        steps.push_back(step);
    };
    m_script = [&](QDialog* d) {
        auto* dialog = dynamic_cast<CFindFileDlg*>(d);
        ASSERT_NE(dialog, nullptr);
        dialog->TextEdit()->setText("zzz");
        press(*dialog);
        dialog->TextEdit()->setText("hill");
        press(*dialog);
        press(*dialog);
    };
    QTest::mouseClick(m_page->FindButton(), Qt::LeftButton);
    ASSERT_EQ(steps.size(), 3u);
    // Only the message is checked, as whatever was selected before a failed search may remain
    // selected.
    EXPECT_NE(steps[0].find(" / No files found"), std::string::npos) << steps[0];
    EXPECT_EQ(steps[1], "HILL.JPG");
    EXPECT_EQ(steps[2], "HILL.JPG / No more files found.");  // a later press finding nothing new
    // The file was not in the folder shown at first, so finding it also has to move the folder
    // tree to TRIP.
    EXPECT_EQ(m_page->Browser()->TreePane()->SelectedNode(), Node("DCIM/TRIP/HILL.JPG")->m_pParent);

    // On the results tab the dialog searches the results alone.
    Search("photo_0*");
    // Drops the three steps of the first dialog, so the comparison below sees this one alone.
    steps.clear();
    m_script = [&](QDialog* d) {
        auto* dialog = dynamic_cast<CFindFileDlg*>(d);
        ASSERT_NE(dialog, nullptr);
        dialog->TextEdit()->setText("photo_05");
        press(*dialog);
    };
    QTest::mouseClick(m_page->FindButton(), Qt::LeftButton);
    EXPECT_EQ(steps, (std::vector<std::string>{"PHOTO_05.JPG"}));
    EXPECT_EQ(m_page->Tabs()->GetCurSel(), 1);
}

// The rows fix which reason wins when several apply: empty comes before folder, folder before
// encrypted. An encrypted folder has 0x40 and 0x10 together, 0x50, and is refused as a folder. The
// size limit is inclusive, so exactly 100 MiB passes. A cleared 0x04 or 0x02 in the valid mask
// makes the attributes or the size count for nothing, and the file is then accepted.
TEST(PreviewRefusals, TheirOrderAndTheFieldsThatAccept) {
    struct Case {
        const char* what;
        u64 size;
        u16 attributes;
        u32 valid;
        int refusal;
    } cases[] = {
        {"empty", 0, 0, 0xFF, 268},
        {"empty folder", 0, 0x10, 0xFF, 268},
        {"folder", 10, 0x10, 0xFF, 269},
        {"encrypted", 10, 0x40, 0xFF, 270},
        {"encrypted folder", 10, 0x50, 0xFF, 269},
        {"101 MiB", kBigFile, 0, 0xFF, 271},
        {"exactly 100 MiB", 100ull << 20, 0, 0xFF, 0},
        {"attributes not valid", 10, 0x50, 0xFF & ~0x04u, 0},
        {"size not valid", kBigFile, 0, 0xFF & ~0x02u, 0},
        {"a picture", 70000, 0x20, 0xFF, 0},
    };
    for (const Case& c : cases) {
        CFileNode node;
        CMyFileProperties* p = CreateMyFileProperties();
        p->SetName("x.jpg");
        p->m_u64Size = c.size;
        p->m_wAttributes = c.attributes;
        p->m_dwValidFields = c.valid;
        node.m_pProperties = p;
        EXPECT_EQ(PreviewRefusal(&node), c.refusal) << c.what;
        // Unhooked before the delete, so the node on the stack does not end its life holding a
        // pointer to freed properties.
        node.m_pProperties = nullptr;
        delete p;
    }
    // No node at all is answered like an empty file.
    EXPECT_EQ(PreviewRefusal(nullptr), 268);
}

TEST_F(FoundFilesPage, PreviewRefusesWithoutExtractingAndShowsAPicture) {
    // The report view, and a loader that has let go: only a preview makes temporary files now.
    m_page->BrowseList()->ShowReport();
    m_page->BrowseList()->Loader()->Reset();
    // Taken once the loader is quiet, as the baseline for the comparisons below.
    const int before = TempFiles();
    struct Case {
        const char* path;
        std::string message;
    } cases[] = {
        {"DCIM/TRIP/EMPTY.JPG", "Cannot preview this file."},
        {"DCIM/BIG.JPG", "The file is too big to preview. (Max size: 100M)"},
    };
    for (const Case& c : cases) {
        SelectInBrowser(Node(c.path));
        m_prompter.Clear();
        QTest::mouseClick(m_page->PreviewButton(), Qt::LeftButton);
        EXPECT_EQ(Said(), (std::vector<std::string>{c.message})) << c.path;
        // An unchanged count shows that the refusal came before any bytes were extracted.
        EXPECT_EQ(TempFiles(), before) << c.path;
    }
    // No viewer was opened for either file.
    EXPECT_EQ(m_modals, 0);

    // A picture is extracted, shown by the viewer, and its temporary file goes afterwards.
    std::vector<u8> shown;
    m_script = [&](QDialog* d) {
        ASSERT_NE(dynamic_cast<CFilePreViewDlg*>(d), nullptr);
        ASSERT_FALSE(CTempPathNameSignle::GetInstance().Folder().isEmpty());
        const QStringList files = QDir(CTempPathNameSignle::GetInstance().Folder()).entryList(QDir::Files);
        // Exactly one file more than before, and it must exist while the viewer is open, which is
        // why the check sits in the script.
        ASSERT_EQ(files.size(), before + 1);
        for (const QString& f : files) {
            const std::vector<u8> bytes = ReadWholeFile((CTempPathNameSignle::GetInstance().Folder() + "/" + f).toStdString());
            // 70000 bytes is the size of SUNSET.JPG, which picks it out from files that were there
            // already.
            if (bytes.size() == 70000) shown = bytes;
        }
    };
    SelectInBrowser(Node("DCIM/SUNSET.JPG"));
    m_prompter.Clear();
    EXPECT_TRUE(m_page->OnCommand(CFileSelectPage::kPreviewCommand));
    EXPECT_TRUE(Said().empty());
    EXPECT_EQ(m_modals, 1);
    // Compared byte for byte with what was copied onto the volume.
    EXPECT_EQ(shown, TheVolume().files.at("DCIM/SUNSET.JPG"));
    EXPECT_EQ(TempFiles(), before);

    // Nothing selected.
    m_page->BrowseList()->ReportView()->clearSelection();
    m_prompter.Clear();
    QTest::mouseClick(m_page->PreviewButton(), Qt::LeftButton);
    EXPECT_EQ(Said(), (std::vector<std::string>{"Please select a file to preview!"}));
}

TEST_F(FoundFilesPage, OneFileIsRecoveredOnlyWhereItsFolderHasRoom) {
    // The save dialog's filter: a name without a dot offers itself as pattern and default suffix.
    EXPECT_EQ(SaveFileChoiceFor("README", "File").filter, "File (*README);;All Files (*.*)");
    EXPECT_EQ(SaveFileChoiceFor("README", "File").defaultSuffix, "README");
    // The last dot decides, so a.b.jpg gives jpg and not b.jpg.
    EXPECT_EQ(SaveFileChoiceFor("a.b.jpg", "JPEG image").filter, "JPEG image (*.jpg);;All Files (*.*)");
    EXPECT_EQ(SaveFileChoiceFor("a.b.jpg", "JPEG image").defaultSuffix, "jpg");
    SaveFileChoice offered;
    // Takes the place of the save dialog: it keeps what the page offered, and false stands for a
    // cancel, after which the page must stay silent.
    m_page->m_chooseSaveFile = [&](const SaveFileChoice& choice, const QString&, QString*) {
        offered = choice;
        return false;  // the user cancels
    };
    m_page->BrowseList()->ShowReport();
    SelectInBrowser(Node("MUSIC/SONG.MP3"));
    m_prompter.Clear();
    EXPECT_TRUE(m_page->OnCommand(CFileSelectPage::kRecoveryCommand));
    EXPECT_TRUE(offered.filter.endsWith("(*.MP3);;All Files (*.*)")) << offered.filter.toStdString();
    EXPECT_EQ(offered.defaultSuffix, "MP3");
    EXPECT_TRUE(Said().empty());

    FatTempDir scratch;
    const std::vector<u8>& hill = TheVolume().files.at("DCIM/TRIP/HILL.JPG");  // 123457 bytes
    struct Case {
        const char* size;
        bool fits;
    } cases[] = {{"64k", false}, {"1m", true}};
    // HILL.JPG has 123457 bytes: more than the 65536 of the first mount, well below the 1048576 of
    // the second.
    for (const Case& c : cases) {
        // A mount of its own for each case gives the target folder a known amount of free space.
        TmpfsMount mount(scratch.File(c.size), c.size);
        if (!mount.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here (needs root)";
        const std::string target = mount.Path() + "/HILL.JPG";
        m_page->m_chooseSaveFile = [&](const SaveFileChoice&, const QString& name, QString* path) {
            EXPECT_EQ(name, "HILL.JPG");
            *path = QString::fromStdString(target);
            return true;
        };
        // Selected again for each case, since the recovery command works on the browser's
        // selection.
        SelectInBrowser(Node("DCIM/TRIP/HILL.JPG"));
        m_prompter.Clear();
        m_page->OnCommand(CFileSelectPage::kRecoveryCommand);
        if (c.fits) {
            EXPECT_EQ(Said(), (std::vector<std::string>{"Recover Complete!"}));
            EXPECT_EQ(ReadWholeFile(target), hill);
            // An encrypted file goes only to an NTFS volume, which tmpfs is not.
            std::filesystem::remove(target);
            auto* p = dynamic_cast<CFATFileProperties*>(Node("DCIM/TRIP/HILL.JPG")->m_pProperties);
            ASSERT_NE(p, nullptr);
            const u16 attributes = p->m_wAttributes;
            // 0x40 is the bit for encrypted files, as in the refusal table. It is set in the tree
            // itself, so the old value is kept and put back after the command.
            p->m_wAttributes = static_cast<u16>(attributes | 0x40);
            m_prompter.Clear();
            m_page->OnCommand(CFileSelectPage::kRecoveryCommand);
            p->m_wAttributes = attributes;
            EXPECT_EQ(Said(), (std::vector<std::string>{
                                  "Encrypted file must be recovered on the NTFS partition, please select another drive."}));
            EXPECT_FALSE(std::filesystem::exists(target));
        } else {
            EXPECT_EQ(Said(), (std::vector<std::string>{"The free space is not enough, please select another drive."}));
            // The check for room comes before the target is created, so not even a partial file
            // may remain.
            EXPECT_FALSE(std::filesystem::exists(target));
        }
    }
}

TEST_F(FoundFilesPage, ANewTreeWhileThumbnailsAreExtractedFreesTheOldOneSafely) {
    CFileNode* many = Node("DCIM/MANY/PHOTO_00.JPG")->m_pParent;
    // Several rounds, because how far the loader has come when the tree is replaced differs from
    // run to run.
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(m_page->Browser()->TreePane()->Tree()->SelectNodeItem(many));
        CFileListCtrl* list = m_page->BrowseList();
        ASSERT_EQ(list->View(), 2);
        ASSERT_EQ(list->Items().size(), static_cast<size_t>(kManyPhotos));
        list->QueueThumbnails(0, kManyPhotos - 1);
        // Let the loader get going: a picture made, the next ones perhaps being extracted.
        QElapsedTimer timer;
        // Events are processed while waiting so that finished pictures can reach the list. The
        // wait ends at the first entry, or after ten seconds so that a stuck loader cannot hang
        // the test.
        timer.start();
        while (list->Loader()->EntryCount() < 1 && timer.elapsed() < 10000) QCoreApplication::processEvents();
        // Read before the swap: a higher number afterwards shows that the loader has moved on from
        // the requests made for the old tree.
        const u64 generation = list->Loader()->Generation();
        m_tree = BuildTree();
        Controller().SetTree(m_tree);  // the old tree is freed as soon as the page let go of it
        EXPECT_GT(m_page->BrowseList()->Loader()->Generation(), generation);
        // No picture made from the old tree's nodes may stay in the loader.
        EXPECT_EQ(m_page->BrowseList()->Loader()->EntryCount(), 0);
        // Gives results still under way a chance to arrive while the new tree is in place.
        QTest::qWait(20);
        // The old pointer led into the freed tree, so the folder is looked up again in the new one
        // for the next round.
        many = Node("DCIM/MANY/PHOTO_00.JPG")->m_pParent;
    }
}

}  // namespace
