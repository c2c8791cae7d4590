// The find dialog over the real browser (folder tree beside the file list) and over a results
// list without a tree, on trees of real nodes: each Find Next through the dialog's own button.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "tests/ui/tools/ToolsTestSupport.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/FileTreeCtrl.h"
#include "ui/tools/FindFileDlg.h"

using namespace toolstest;

namespace {

// Root: Photos (b2.png, xabcx.jpg, a1.jpg as the list shows them), Docs (abc, Sub/deep.jpg),
// Empty (only the folder abc.d).
class FindRoad : public ::testing::Test {
protected:
    void SetUp() override {
        root = MakeRoot();
        photos = Dir(root.get(), "Photos");
        for (const char* n : {"a1.jpg", "xabcx.jpg", "b2.png"}) Add(photos, n);
        docs = Dir(root.get(), "Docs");
        Add(docs, "abc");
        CFileNode* sub = Dir(docs, "Sub");
        Add(sub, "deep.jpg");
        empty = Dir(root.get(), "Empty");
        Dir(empty, "abc.d");
        browser.resize(700, 400);
        browser.show();
        browser.TreePane()->SetRootNode(root.get());
        ASSERT_EQ(Selected(), "b2.png");
    }
    CFileListCtrl* List() { return browser.ListPane(); }
    std::string Selected() {
        const int i = List()->GetSelectedIndex();
        return i < 0 ? std::string() : NameOf(List()->GetItemNode(i));
    }
    // One press of Find Next: the message shown (empty for none) and the file then selected.
    std::pair<std::string, std::string> Press(CFindFileDlg& dialog) {
        prompter.Clear();
        QTest::mouseClick(dialog.FindNextButton(), Qt::LeftButton);
        const std::string said = prompter.ShownBoxes().empty() ? std::string() : prompter.ShownBoxes().back().text;
        return {said, Selected()};
    }
    std::unique_ptr<CFindFileDlg> Open(const char* mask, bool wholeWord = false, bool matchCase = false) {
        auto dialog = std::make_unique<CFindFileDlg>(root.get(), List(), &prompter);
        dialog->TextEdit()->setText(QString::fromUtf8(mask));
        dialog->WholeWordBox()->setChecked(wholeWord);
        dialog->MatchCaseBox()->setChecked(matchCase);
        dialog->show();
        return dialog;
    }

    FileTree root;
    CFileNode* photos = nullptr;
    CFileNode* docs = nullptr;
    CFileNode* empty = nullptr;
    CFileSelectCtrlContainer browser;
    BoxRecorder prompter;
};

using Step = std::pair<std::string, std::string>;
const std::string kNoMore = "No more files found.";
const std::string kNone = "No files found";

TEST_F(FindRoad, AnEmptyMaskStepsThroughEveryFileAndWrapsToTheStart) {
    auto dialog = Open("");
    const std::vector<Step> expected = {{"", "xabcx.jpg"}, {"", "a1.jpg"}, {"", "abc"}, {"", "deep.jpg"},
                                        {"", "b2.png"},    {kNoMore, "xabcx.jpg"}};
    for (const Step& step : expected) EXPECT_EQ(Press(*dialog), step);
    // The walk went round the tree and came back to the first folder.
    EXPECT_EQ(browser.TreePane()->SelectedNode(), photos);
}

TEST_F(FindRoad, WholeWordAndLetterCaseDecideWhatAMaskFinds) {
    struct Case {
        const char* mask;
        bool wholeWord;
        bool matchCase;
        Step first;
    } cases[] = {
        {"abc", false, false, {"", "xabcx.jpg"}},
        {"ABC", false, false, {"", "xabcx.jpg"}},
        {"abc", true, false, {"", "abc"}},
        {"ABC", true, false, {"", "abc"}},
        {"ABC", true, true, {kNone, "b2.png"}},
        {"*.JPG", false, true, {kNone, "b2.png"}},
        {"dee?.jpg", false, false, {"", "deep.jpg"}},
        {"a:b", false, false, {kNone, "b2.png"}},  // refused before any search
    };
    for (const Case& c : cases) {
        browser.TreePane()->SetRootNode(root.get());
        auto dialog = Open(c.mask, c.wholeWord, c.matchCase);
        EXPECT_EQ(Press(*dialog), c.first) << c.mask << c.wholeWord << c.matchCase;
    }
}

TEST_F(FindRoad, TheSelectedFileAsOnlyMatchIsFoundOnceThenNoMore) {
    auto dialog = Open("b2.png", true);
    EXPECT_EQ(Press(*dialog), (Step{"", "b2.png"}));
    EXPECT_EQ(Press(*dialog), (Step{kNoMore, "b2.png"}));
}

TEST_F(FindRoad, NothingFoundFirstSaysNoFilesThenNoMore) {
    List()->LocateNode(List()->GetItemNode(2));
    auto dialog = Open("zzz");
    EXPECT_EQ(Press(*dialog), (Step{kNone, "b2.png"}));  // the shown list's item 0 is left selected
    EXPECT_EQ(Press(*dialog), (Step{kNoMore, "b2.png"}));
    // A new mask starts a new search, but a search that finds nothing still says no more.
    dialog->TextEdit()->setText("nothing-here");
    EXPECT_EQ(Press(*dialog), (Step{kNoMore, "b2.png"}));
}

TEST_F(FindRoad, AFolderWhoseOnlyMatchIsAFolderIsPassedBy) {
    auto dialog = Open("abc.d", true);
    EXPECT_EQ(Press(*dialog), (Step{kNone, "b2.png"}));
    EXPECT_NE(browser.TreePane()->SelectedNode(), empty);
}

TEST_F(FindRoad, WithNoFolderSelectedTheWalkStartsAtTheFirstFolderAndEnds) {
    const std::pair<const char*, Step> cases[] = {{"deep*", {"", "deep.jpg"}}, {"zzz", {kNone, "b2.png"}}, {"b2.png", {"", "b2.png"}}};
    for (const auto& [mask, expected] : cases) {
        browser.TreePane()->SetRootNode(root.get());
        browser.TreePane()->Tree()->setCurrentIndex(QModelIndex());
        ASSERT_EQ(browser.TreePane()->SelectedNode(), nullptr);
        auto dialog = Open(mask);
        EXPECT_EQ(Press(*dialog), expected) << mask;  // returns: the walk is bounded
    }
}

TEST_F(FindRoad, AResultsListWithoutTreeSearchesItselfAndWraps) {
    CFileListCtrl results;
    results.resize(500, 300);
    results.show();
    CFileNode* deep = docs->m_pFirstChild->m_pFirstChild;  // Sub's file
    ASSERT_EQ(NameOf(deep), "deep.jpg");
    results.ShowNodeList(root.get(), {deep, docs->m_pFirstChild->m_pNextSibling, photos->m_pFirstChild});
    ASSERT_EQ(NameOf(results.GetItemNode(1)), "abc");
    CFindFileDlg dialog(nullptr, &results, &prompter);
    dialog.show();
    const auto selected = [&] { return NameOf(results.GetItemNode(results.GetSelectedIndex())); };
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        prompter.Clear();
        QTest::mouseClick(dialog.FindNextButton(), Qt::LeftButton);
        seen.push_back(selected() + (prompter.ShownBoxes().empty() ? "" : " / " + prompter.ShownBoxes().back().text));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"abc", "b2.png", "deep.jpg", "abc / " + kNoMore}));
}

TEST_F(FindRoad, EnterPressesFindNext) {
    auto dialog = Open("a1*");
    QTest::keyClick(dialog->TextEdit(), Qt::Key_Return);
    EXPECT_EQ(Selected(), "a1.jpg");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Find file by name");
    // F1 asks for the search tools' help topic.
    QSignalSpy help(dialog.get(), &CFindFileDlg::helpRequested);
    QTest::keyClick(dialog->TextEdit(), Qt::Key_F1);
    ASSERT_EQ(help.count(), 1);
    EXPECT_EQ(help.front().front().toUInt(), 23u);
}

}  // namespace
