/*
 * Drives the real wizard controllers through headless services and checks which pages, message
 * boxes, log lines and help topics come out. Most tests build a HeadlessWizard, link pages with
 * Enter, which sets the predecessor and activates the page, then press Next, Back or Home and read
 * what the sheet and prompter recorded. Recovery mode and Back targets depend on those predecessor
 * links, so the order of the Enter calls is part of each test. Page 9 also needs a tree set before
 * it is entered. The log tests instead capture lines between StartLogCapture and StopLogCapture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/controllers/FoundFileTrees.h"
#include "app/controllers/LogReports.h"
#include "filesystems/FileProperties.h"
#include "platform/Log.h"
#include "discovery/PartitionDeviceRecord.h"
#include "tests/controllers/WizardFixture.h"

namespace {

// A "Root" tree holding one folder with two files of 10 and 20 bytes.
CFileSystemNode* SmallTree() {
    // The tests pass the returned tree to FileSelect().SetTree and do not free it themselves.
    CFileSystemNode* root = CreateRootNode();
    CFileNode* folder = CreateFileNode();
    CRAWFileProperties* folderProperties = CreateRAWFileProperties();
    // The directory attribute is what marks this node as a folder; the two files below leave their
    // attributes alone.
    folderProperties->m_wAttributes = FILE_ATTR_DIRECTORY;
    folder->m_pProperties = folderProperties;
    AttachChildNode(root, folder);
    for (u64 size : {10u, 20u}) {
        CFileNode* file = CreateFileNode();
        CRAWFileProperties* properties = CreateRAWFileProperties();
        properties->m_u64Size = size;
        file->m_pProperties = properties;
        AttachChildNode(folder, file);
    }
    // Comes last because the sizes were written straight into the properties, after which the
    // nodes were attached.
    root->RecomputeStatistics();
    return root;
}

TEST(WizardChain, PagesStateIdsAndModesOfTheTenControllers) {
    HeadlessWizard w;
    struct Row {
        int page;
        int stateId;
        int mode;  // without a predecessor
    };
    // Without a predecessor only the device pages 1, 2 and 3 know a mode of their own (0, 1 and
    // 2); the others answer 3. State ids 0 to 5 belong to one page each, while pages 0, 1, 5 and 6
    // share 6.
    const Row rows[] = {{0, 6, 3}, {1, 6, 0}, {2, 0, 1}, {3, 2, 2}, {4, 3, 3},
                        {5, 6, 3}, {6, 6, 3}, {7, 1, 3}, {8, 4, 3}, {9, 5, 3}};
    for (const Row& r : rows) {
        IWizardPageController* c = w.Controller(r.page);
        ASSERT_NE(c, nullptr) << r.page;
        EXPECT_EQ(c->GetStateId(), r.stateId) << r.page;
        EXPECT_EQ(c->GetRecoveryMode(), r.mode) << r.page;
        EXPECT_EQ(c->GetPrevController(), nullptr) << r.page;
        EXPECT_EQ(w.sheet.Page(r.page).GetController(), c) << r.page;
        // With no reader or writer to work on, both calls have to return 0 on every page.
        EXPECT_EQ(c->LoadState(nullptr, nullptr), 0) << r.page;
        EXPECT_EQ(c->SaveState(nullptr, nullptr), 0) << r.page;
    }
    // Pages run from 0 to 9, so 10 is the first index past the end and gives null instead of a
    // controller.
    EXPECT_EQ(w.Controller(10), nullptr);
    // GetInstance has to hand out this wizard's own controller, since other tests reach the mode
    // page that way after making their wizard.
    EXPECT_EQ(CRecoveryModeSelectController::GetInstance(), w.Controller(0));
    EXPECT_EQ(CDeleteRecoveryPartitionDeviceSelectController::GetInstance(), w.Controller(1));
    EXPECT_EQ(CSaveResultController::GetInstance(), w.Controller(5));
    EXPECT_EQ(CFileSelectController::GetInstance(), w.Controller(9));
}

TEST(WizardChain, ModeButtonsLogTheirBannerAndOpenTheFirstDevicePage) {
    struct Case {
        int mode;
        const char* banner;
        int page;
    };
    // Mode m opens page m + 1: mode 1, for instance, logs the complete-recovery banner and shows
    // page 2.
    const Case cases[] = {{0, "\r\nPerforming Deleted File Recovery...", 1},
                          {1, "\r\nPerforming Complete File Recovery...", 2},
                          {2, "\r\nPerforming Partition Recovery...", 3}};
    for (const Case& c : cases) {
        // A new wizard for each case, so that pages shown and predecessors set by the previous
        // mode cannot satisfy the checks.
        HeadlessWizard w;
        auto* mode = CRecoveryModeSelectController::GetInstance();
        mode->SetMode(c.mode);
        StartLogCapture();
        mode->OnNext();
        auto lines = StopLogCapture();
        ASSERT_FALSE(lines.empty()) << c.mode;
        // Only the first line is compared, as opening the device page may log more after the
        // banner.
        EXPECT_EQ(lines.front(), c.banner);
        ASSERT_FALSE(w.sheet.ShownPages().empty());
        EXPECT_EQ(w.sheet.ShownPages().back(), c.page);
        EXPECT_EQ(w.Controller(c.page)->GetPrevController(), mode);
        EXPECT_EQ(mode->GetMode(), c.mode);
    }
    // Any other stored mode does nothing at all.
    HeadlessWizard w;
    auto* mode = CRecoveryModeSelectController::GetInstance();
    // 3 is also the mode that pages without a predecessor report, so it must not start a recovery.
    mode->SetMode(3);
    StartLogCapture();
    mode->OnNext();
    EXPECT_TRUE(StopLogCapture().empty());
    EXPECT_TRUE(w.sheet.ShownPages().empty());
}

TEST(WizardChain, BannerTextsAndTheirBlankLines) {
    struct Case {
        int code;
        const char* line;
    };
    // Codes 14 and -1 both give the text that mode 0 logs. The leading "\r\n" belongs to the same
    // captured entry, which is why one line is expected even for those.
    const Case cases[] = {{3, "User abort."},
                          {4, "Found nothing."},
                          {5, "Completely search the selected device."},
                          {6, "Displaying directory tree."},
                          {8, "Restoring last recovery..."},
                          {13, "Did not find any RAWfiles"},
                          {14, "\r\nPerforming Deleted File Recovery..."},
                          {-1, "\r\nPerforming Deleted File Recovery..."}};
    for (const Case& c : cases) {
        StartLogCapture();
        LogOperationBanner(c.code);
        auto lines = StopLogCapture();
        ASSERT_EQ(lines.size(), 1u) << c.code;
        EXPECT_EQ(lines[0], c.line) << c.code;
    }
}

TEST(WizardChain, DeviceLinesNameTheVolumeOrImage) {
    struct Case {
        u32 kind;
        char letter;
        u32 type;
        const char* label;
        const char* line;
    };
    // Volumes print as letter, colon, label and type. A missing letter (0) and the lower-case 'e'
    // both become '*', and type 9 becomes UNKNOWN. An image prints its caption and path, with no
    // letter or type.
    const Case cases[] = {
        {kRecordVolume, 'C', FS_FAT32, "PHOTOS", "Quick searching partition device - C:PHOTOS(FAT32)"},
        {kRecordVolume, 0, FS_NTFS, "", "Quick searching partition device - *:(NTFS)"},
        {kRecordVolume, 'e', FS_EXT2, "x", "Quick searching partition device - *:x(EXT2)"},
        {kRecordVolume, 'D', 9, "odd", "Quick searching partition device - D:odd(UNKNOWN)"},
        {kRecordImage, 0, FS_NONE, "Card dump", "Quick searching image file device - Card dump at /tmp/card.img"},
    };
    for (const Case& c : cases) {
        PartitionDeviceRecord r;
        r.kind = c.kind;
        r.driveLetter = c.letter;
        r.fileSystemType = c.type;
        if (c.kind == kRecordImage) {
            SetRecordText(r.caption, c.label);
            SetRecordText(r.imagePath, "/tmp/card.img");
        } else {
            std::snprintf(r.label, sizeof r.label, "%s", c.label);
        }
        StartLogCapture();
        LogPartitionDevice(&r, "Quick searching");
        auto lines = StopLogCapture();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
    }
    // A label that fills its field without a terminator stays inside it.
    PartitionDeviceRecord full;
    full.driveLetter = 'C';
    full.fileSystemType = FS_FAT16;
    // Fills the label to its last byte, leaving no terminating zero. The expected line has exactly
    // 100 letters followed directly by the type, so nothing beyond the field is read into it. The
    // kind is left at its default, which logs as a volume.
    std::memset(full.label, 'L', sizeof full.label);
    StartLogCapture();
    LogPartitionDevice(&full, "Quick searching");
    auto lines = StopLogCapture();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Quick searching partition device - C:" + std::string(100, 'L') + "(FAT16)");
}

// The chain's mode reaches every page behind the device page, and a page whose work has not
// been asked for yet answers none.
TEST(WizardChain, EveryPageOfAChainAnswersItsModeAndSource) {
    HeadlessWizard w;
    auto* mode = CRecoveryModeSelectController::GetInstance();
    mode->SetMode(1);
    mode->OnNext();
    // OnNext has already linked page 2 to the mode page; each Enter adds one link, giving 0, 2, 7,
    // 9, 6, 5.
    w.Enter(2, 7);
    w.Enter(7, 9);
    w.Enter(9, 6);
    w.Enter(6, 5);
    for (int page : {2, 7, 9, 6, 5}) EXPECT_EQ(w.Controller(page)->GetRecoveryMode(), 1) << page;
    ControllerSource source;
    // Preset so that the kind compared below is not simply the struct's default or, at the second
    // call, what page 9 left there.
    source.kind = 7;
    w.Controller(9)->GetSource(&source);
    EXPECT_EQ(source.kind, SOURCE_VOLUME_ITEM);  // the device page's item
    source.kind = 7;
    w.Controller(5)->GetSource(&source);
    EXPECT_EQ(source.kind, SOURCE_DISK_ITEM);  // the result page keeps the default
    EXPECT_EQ(source.item, nullptr);

    // The same wizard is reused without going Home: the new chain 0, 3, 4, 8 must answer 2
    // although the earlier pages were linked under mode 1.
    mode->SetMode(2);
    mode->OnNext();
    w.Enter(3, 4);
    w.Enter(4, 8);
    for (int page : {3, 4, 8}) EXPECT_EQ(w.Controller(page)->GetRecoveryMode(), 2) << page;
}

// Each row: the chain as entered by Next, the button pressed on the last page, the scripted
// answer, the page shown afterwards (-1: none) and the box shown (empty: none).
TEST(WizardChain, NextBackAndHomeMoves) {
    enum Button { BACK, HOME, NEXT };
    struct Move {
        std::vector<int> chain;
        Button button;
        int answer;
        int shown;
        const char* box;
    };
    // Back follows the predecessor actually entered: from page 8 it shows 4 after {0, 3, 4, 8} but
    // 3 after {0, 3, 8}. In these rows Home shows page 0 without asking, even where Back puts up a
    // question.
    const Move moves[] = {
        {{0}, BACK, 0, -1, ""},
        {{0}, HOME, 0, 0, ""},
        {{0, 1}, BACK, 0, 0, ""},
        {{0, 1}, HOME, 0, 0, ""},
        {{0, 2}, BACK, 0, 0, ""},
        {{0, 2, 7}, BACK, PROMPT_ANSWER_NO, -1, "Return to devices list?"},
        {{0, 2, 7}, BACK, PROMPT_ANSWER_YES, 2, "Return to devices list?"},
        {{0, 2, 7}, HOME, 0, 0, ""},
        {{0, 3, 4, 8}, BACK, PROMPT_ANSWER_YES, 4, "Return to devices list?"},
        {{0, 3, 8}, BACK, PROMPT_ANSWER_YES, 3, "Return to devices list?"},
        {{0, 3, 4}, BACK, 0, 3, ""},
        {{0, 1, 9}, BACK, PROMPT_ANSWER_NO, -1, "Are you sure to quit searching?"},
        {{0, 1, 9}, BACK, PROMPT_ANSWER_YES, 1, "Are you sure to quit searching?"},
        {{0, 1, 9}, HOME, 0, 0, ""},
        {{0, 1, 9}, NEXT, 0, -1, "Select files to save, please."},
        {{0, 1, 9, 6}, BACK, 0, 9, ""},
        {{0, 1, 9, 6, 5}, NEXT, 0, -1, ""},
        {{0, 1, 9, 6, 5}, BACK, 0, 6, ""},
        {{0, 2, 7, 9, 6, 5}, HOME, 0, 0, ""},
        {{0, 3, 4, 8, 9, 6, 5}, HOME, 0, 0, ""},
    };
    for (const Move& m : moves) {
        HeadlessWizard w;
        std::string name;
        for (int p : m.chain) name += std::to_string(p) + " ";
        // Starts at 1 because the wizard already stands on page 0, the head of each chain.
        for (size_t i = 1; i < m.chain.size(); ++i) {
            // Page 9 shows nothing when activated without a tree, so the check of the current page
            // below would fail.
            if (m.chain[i] == 9) w.context->FileSelect().SetTree(SmallTree());
            w.Enter(m.chain[i - 1], m.chain[i]);
        }
        ASSERT_EQ(w.sheet.GetCurrentPageIndex(), m.chain.back()) << name;
        // Entering the chain has shown pages too; counting them here leaves only what the button
        // does to be checked.
        size_t shownBefore = w.sheet.ShownPages().size();
        // 0 means that no answer is scripted. The "Select files to save, please." row uses it as
        // well, though it does show a box.
        if (m.answer != 0) w.prompter.QueueAnswer(m.answer);
        switch (m.button) {
            case BACK: w.sheetController.OnBack(); break;
            case HOME: w.sheetController.OnHome(); break;
            case NEXT: w.sheetController.OnNext(); break;
        }
        const auto& shown = w.sheet.ShownPages();
        if (m.shown < 0) {
            EXPECT_EQ(shown.size(), shownBefore) << name;
        } else {
            // Exactly one more page, so a move that passes through another page on its way fails
            // even if it ends on the right one.
            ASSERT_EQ(shown.size(), shownBefore + 1) << name;
            EXPECT_EQ(shown.back(), m.shown) << name;
        }
        const auto& boxes = w.prompter.ShownBoxes();
        if (*m.box == '\0') {
            EXPECT_TRUE(boxes.empty()) << name;
        } else {
            ASSERT_EQ(boxes.size(), 1u) << name;
            EXPECT_EQ(boxes[0].text, m.box) << name;
            EXPECT_EQ(boxes[0].caption, "SV") << name;
        }
        // Each wait cursor that was switched on must have been switched off again, including when
        // the move was declined.
        EXPECT_EQ(w.sheet.WaitCursorDepth(), 0) << name;
    }
}

TEST(WizardChain, HomeFromTheResultPageDropsEveryStepAndANewRunStartsEmpty) {
    HeadlessWizard w;
    auto* mode = CRecoveryModeSelectController::GetInstance();
    mode->SetMode(2);
    mode->OnNext();
    w.Enter(3, 4);
    // Sets something on page 4 that Home has to clear, as a new run would otherwise begin as a
    // full scan.
    w.context->LostRecoveryPartition().SetFullScan(1);
    w.Enter(4, 8);
    w.context->FileSelect().SetTree(SmallTree());
    w.Enter(8, 9);
    w.Enter(9, 6);
    w.Enter(6, 5);
    // Home is pressed four pages beyond page 4, so the reset has to reach steps far behind the
    // current one.
    w.sheetController.OnHome();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 0);
    EXPECT_EQ(w.context->FileSelect().GetTree(), nullptr);
    EXPECT_FALSE(w.context->LostRecoveryPartition().IsFullScan());
    // The predecessors stay as they were; the next Next sets them again.
    EXPECT_EQ(w.Controller(9)->GetPrevController(), w.Controller(8));
    // Page 9 has nothing to show until a step hands it a tree.
    size_t shown = w.sheet.ShownPages().size();
    // The tree went with Home, so activating page 9 must add no entry to the shown pages.
    w.Controller(9)->Activate();
    EXPECT_EQ(w.sheet.ShownPages().size(), shown);
}

TEST(WizardChain, BackFromFoundFilesAnsweredNoKeepsTheTree) {
    HeadlessWizard w;
    // The pointer is kept so that the check after the No can tell the same tree from a rebuilt
    // one.
    CFileSystemNode* tree = SmallTree();
    w.context->FileSelect().SetTree(tree);
    w.Enter(1, 9);
    w.prompter.QueueAnswer(PROMPT_ANSWER_NO);
    w.sheetController.OnBack();
    EXPECT_EQ(w.context->FileSelect().GetTree(), tree);
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 9);
}

TEST(WizardChain, CheckedFilesGoOnToTheDestinationPage) {
    HeadlessWizard w;
    CFileSystemNode* tree = SmallTree();
    w.context->FileSelect().SetTree(tree);
    w.Enter(1, 9);
    // Root, folder, first file: one checked file is enough for Next to go on. With none checked,
    // the same button only shows the "Select files to save, please." box.
    tree->CheckNode(tree->m_pFirstChild->m_pFirstChild, 0);
    w.sheetController.OnNext();
    EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 6);
    EXPECT_EQ(w.Controller(6)->GetPrevController(), w.Controller(9));
    EXPECT_TRUE(w.prompter.ShownBoxes().empty());
}

TEST(WizardChain, HelpOpensThePageTopic) {
    HeadlessWizard w;
    // Indexed by page, so it needs an entry for each of them. Pages 2 and 7 share topic 50, and
    // pages 3, 4 and 8 share 51.
    const u32 topics[] = {15, 16, 50, 51, 51, 27, 25, 50, 51, 23};
    for (int page = 0; page < kWizardPageCount; ++page) {
        w.sheet.ShowPage(page);
        w.sheetController.OnHelp();
        // The sheet's list grows by one with each request: after page 0 it holds 1 topic, after
        // page 9 it holds 10.
        ASSERT_EQ(w.sheet.HelpTopics().size(), static_cast<size_t>(page + 1));
        EXPECT_EQ(w.sheet.HelpTopics().back(), topics[page]) << page;
    }
}

TEST(WizardChain, APredecessorThatWouldMakeALoopIsRefused) {
    HeadlessWizard w;
    w.Enter(0, 1);
    w.Enter(1, 9);
    w.Enter(9, 6);
    // A ring would leave a walk back along the predecessors without an end. The refused call must
    // also keep the old link, so page 1 still leads to page 0.
    w.Controller(1)->SetPrevController(w.Controller(6));  // 6 → 9 → 1 → 6
    EXPECT_EQ(w.Controller(1)->GetPrevController(), w.Controller(0));
    // The shortest loop, a page as its own predecessor, is refused in the same way.
    w.Controller(9)->SetPrevController(w.Controller(9));
    EXPECT_EQ(w.Controller(9)->GetPrevController(), w.Controller(1));
    // The mode controller never takes one.
    w.Controller(0)->SetPrevController(w.Controller(5));
    EXPECT_EQ(w.Controller(0)->GetPrevController(), nullptr);
}

}  // namespace
