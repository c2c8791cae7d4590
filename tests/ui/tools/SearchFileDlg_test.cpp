// The search dialog over trees of real nodes: its panels, the location entries, OK's checks and
// the hits it appends, driven through its own widgets.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <random>

#include "tests/ui/tools/ToolsTestSupport.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/FileTypeNames.h"
#include "ui/tools/SearchFileDlg.h"

using namespace toolstest;

namespace {

// Each test gets its own tree, hit list and box recorder. Every dialog made by Open works on these
// same objects through pointers and appends to the same hits, so a test that runs several
// successful searches must empty the list between them. The dialogs are locals of the tests and
// are gone before the fixture is.
class SearchRoad : public ::testing::Test {
protected:
    // The tree is Root with DCIM (beach.jpg and TRIP, which holds hill.JPG and empty.txt),
    // notes.txt and an empty folder FOLDER.jpg. That folder's name fits *.jpg, so a search that
    // let folders through would show it.
    void SetUp() override {
        root = MakeRoot();
        dcim = Dir(root.get(), "DCIM");
        trip = Dir(dcim, "TRIP");
        // The sizes are chosen for the size filter: 70000 and 123457 bytes lie on either side of
        // 100 KB, empty.txt has no bytes at all, and notes.txt with 513 bytes is well under 1 KB.
        Add(dcim, "beach.jpg", {0, 70000});
        Add(trip, "hill.JPG", {0, 123457});
        Add(trip, "empty.txt", {0, 0});
        Add(root.get(), "notes.txt", {0, 513});
        Dir(root.get(), "FOLDER.jpg");
        root->RecomputeStatistics();
    }
    std::unique_ptr<CSearchFileDlg> Open(CFileNode* current) {
        auto dialog = std::make_unique<CSearchFileDlg>(current, root.get(), &hits, &prompter);
        dialog->show();
        return dialog;
    }
    // Sorted, so the expected lists do not depend on the order in which the search walks the tree.
    std::vector<std::string> HitNames() const {
        std::vector<std::string> names;
        for (CFileNode* n : hits.nodes) names.push_back(NameOf(n));
        std::sort(names.begin(), names.end());
        return names;
    }
    // The recorder is cleared first, so Said() afterwards reports a box from this click and not
    // one left by an earlier dialog.
    void ClickOk(CSearchFileDlg& dialog) {
        prompter.Clear();
        QTest::mouseClick(dialog.ButtonsPanel()->m_pOk, Qt::LeftButton);
    }
    // The text of the latest box, or an empty string when none was shown.
    std::string Said() const { return prompter.ShownBoxes().empty() ? std::string() : prompter.ShownBoxes().back().text; }

    FileTree root;
    CFileNode* dcim = nullptr;
    CFileNode* trip = nullptr;
    SearchHitList hits;
    BoxRecorder prompter;
};

// A click on a check box's indicator, as a user makes it.
void ClickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(7, box->height() / 2)); }

std::vector<std::string> Entries(QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
}

TEST_F(SearchRoad, SectionsShowAndHideTheirPanelsAndTheDialogFollows) {
    auto dialog = Open(dcim);
    EXPECT_EQ(dialog->windowTitle(), "Search files");
    // 1 marks a shown panel and 2 a hidden one. Index 4 is the date panel, which turns from 2 to 1
    // when its section is ticked below.
    EXPECT_EQ(dialog->PanelStates(), (std::vector<int>{1, 1, 2, 1, 2, 1, 2, 1, 2, 1}));
    const int closed = dialog->height();
    QCheckBox* date = dialog->Section(1106)->m_pCheck;
    ClickBox(date);
    EXPECT_EQ(dialog->PanelStates()[4], 1);
    EXPECT_TRUE(dialog->DatePanel()->isVisible());
    // The dialog grows by exactly the height of the opened panel, and unticking must bring it back
    // to the closed height.
    EXPECT_EQ(dialog->height(), closed + dialog->DatePanel()->height());
    // Every shown panel starts where the one above it ends.
    int y = 0;
    for (size_t i = 0; i < dialog->PanelOrder().size(); ++i) {
        // A hidden panel takes no room, so it must not add to the running y.
        if (dialog->PanelStates()[i] != 1) continue;
        EXPECT_EQ(dialog->PanelOrder()[i]->geometry().top(), y) << i;
        y += dialog->PanelOrder()[i]->height();
    }
    ClickBox(date);
    EXPECT_FALSE(dialog->DatePanel()->isVisible());
    EXPECT_EQ(dialog->height(), closed);
    // The initial values of the panels.
    EXPECT_TRUE(dialog->DatePanel()->m_pMonths->isEnabled());
    // The months choice is the initial one, so the fields of the other two date choices start
    // disabled.
    EXPECT_FALSE(dialog->DatePanel()->m_pDays->isEnabled());
    EXPECT_FALSE(dialog->DatePanel()->m_pFromDate->isEnabled());
    // The preset date is today's in UTC. In a zone away from UTC the local date differs for part
    // of the day.
    EXPECT_EQ(dialog->DatePanel()->m_pFromDate->date(), QDateTime::currentDateTimeUtc().date());
    EXPECT_TRUE(dialog->OtherPanel()->m_pIncludeEncrypted->isChecked());
    EXPECT_EQ(dialog->SizePanel()->m_pKilobytes->value(), 0);
    EXPECT_EQ(dialog->TypePanel()->m_pTypes->currentIndex(), 0);
    EXPECT_EQ(dialog->TypePanel()->m_pTypes->itemText(0), "(All Files)");
}

TEST_F(SearchRoad, LocationEntriesWalkUpToTheTop) {
    CFileNode* inner = Dir(trip, "Inner");
    // The entries after "(Everywhere)" are the topmost folder on the way down and the full path of
    // the current one. For Inner that gives DCIM and DCIM\TRIP\Inner, with DCIM\TRIP left out; for
    // DCIM both are the same, so it is listed once. everywhere is the node behind the preselected
    // first entry.
    struct Case {
        CFileNode* current;
        std::vector<std::string> entries;
        CFileNode* everywhere;
    } cases[] = {
        {root.get(), {"(Everywhere)", "Root"}, root.get()},
        {nullptr, {"(Everywhere)", "Root"}, root.get()},  // no folder shown: the tree's root
        {dcim, {"(Everywhere)", "DCIM"}, root.get()},
        {trip, {"(Everywhere)", "DCIM", "DCIM\\TRIP"}, root.get()},
        {inner, {"(Everywhere)", "DCIM", "DCIM\\TRIP\\Inner"}, root.get()},
    };
    for (const Case& c : cases) {
        auto dialog = Open(c.current);
        QComboBox* box = dialog->Basic()->m_pLocation;
        EXPECT_EQ(Entries(box), c.entries);
        EXPECT_EQ(box->currentIndex(), 0);
        EXPECT_EQ(dialog->Basic()->LocationNode(), c.everywhere);
    }
    // Only an ancestor named "Root" adds nothing to a path.
    FileTree other = MakeRoot("Volume");
    // Here the top is called "Volume", so it stays in the path, while the paths above start at
    // DCIM without "Root\".
    CFileNode* a = Dir(other.get(), "A");
    EXPECT_EQ(SearchLocationPath(Dir(a, "B")).toStdString(), "Volume\\A\\B");
}

TEST_F(SearchRoad, OkWithTheInitialValuesFindsEveryFileButNoFolder) {
    auto dialog = Open(trip);
    // The dialog was opened on TRIP, but the location stays at "(Everywhere)", so beach.jpg and
    // notes.txt from further up are found too.
    ClickOk(*dialog);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(HitNames(), (std::vector<std::string>{"beach.jpg", "empty.txt", "hill.JPG", "notes.txt"}));
    EXPECT_EQ(hits.dwCount, 4u);
    EXPECT_EQ(dialog->GetSearchPattern(), "*");
    NodeStatistics s;
    root->GetStatistics(&s);
    EXPECT_EQ(s.dwCheckedFiles, 0u);  // no auto select
}

TEST_F(SearchRoad, ForbiddenMasksAndEmptyResultsEndTheDialogCancelled) {
    // Each mask holds a character that Windows does not allow in a file name. The dialog reports
    // these exactly like a search without hits.
    for (const char* mask : {"a:b", "dir\\x", "x|y", "<a>", "say\"hi\"", "a/b"}) {
        auto dialog = Open(root.get());
        dialog->Basic()->m_pName->setText(QString::fromUtf8(mask));
        ClickOk(*dialog);
        EXPECT_EQ(dialog->result(), QDialog::Rejected) << mask;
        // A QDialog's result is Rejected from the start, so it is this message that shows OK was
        // handled.
        EXPECT_EQ(Said(), "No files match specific criteria.") << mask;
        EXPECT_TRUE(hits.nodes.empty());
    }
    auto dialog = Open(root.get());
    dialog->Basic()->m_pName->setText("nothing*");
    ClickOk(*dialog);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(Said(), "No files match specific criteria.");
    // An allowed mask that finds nothing is still kept as the search pattern.
    EXPECT_EQ(dialog->GetSearchPattern(), "nothing*");
    EXPECT_TRUE(hits.nodes.empty());
}

TEST_F(SearchRoad, ANumberOutOfRangeKeepsTheDialogOpenWithTheLibrarysMessage) {
    struct Case {
        int section;
        const char* typed;
        std::string message;
    } cases[] = {
        {1106, "", "Please enter an integer between 1 and 120."},
        {1106, "0", "Please enter an integer between 1 and 120."},
        {1107, "", "Please enter an integer between 0 and 1000000000."},
    };
    for (const Case& c : cases) {
        auto dialog = Open(root.get());
        ClickBox(dialog->Section(c.section)->m_pCheck);
        // Months is the date section's initial choice, so its spin box is the one OK looks at when
        // section 1106 is open.
        QSpinBox* spin = c.section == 1106 ? dialog->DatePanel()->m_pMonths : dialog->SizePanel()->m_pKilobytes;
        // The text is typed into the spin box's inner editor because setValue would clamp to the
        // range and could never leave it empty or too low.
        QLineEdit* edit = spin->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, c.typed);
        // Makes sure the spin box let the keystrokes through; otherwise OK would be tested with a
        // different text than the case names.
        ASSERT_EQ(edit->text().toStdString(), c.typed);
        ClickOk(*dialog);
        EXPECT_EQ(Said(), c.message) << c.typed;
        // Unlike a search without hits, a bad number leaves the dialog open for correction. An
        // empty size is refused even though 0 itself is in its range.
        EXPECT_TRUE(dialog->isVisible()) << c.typed;
        EXPECT_TRUE(hits.nodes.empty());
    }
}

TEST_F(SearchRoad, SectionsNarrowTheHits) {
    // FILETIME counts 100-nanosecond steps, and the base value falls on 2022-06-18, so "now" is
    // 2022-06-23 and hill.JPG, a day earlier, is dated 2022-06-22.
    const FILETIME now = 133000000000000000ull + 5 * kFileTimeDay;
    // hill.JPG is modified a day before "now", the others long before.
    static_cast<CMyFileProperties*>(trip->m_pFirstChild->m_pNextSibling->m_pProperties)->m_ftModification = now - kFileTimeDay;
    // Guards the pointer chain above: hill.JPG was added before empty.txt but is second among the
    // children, so their order is not the order of adding.
    ASSERT_EQ(NameOf(trip->m_pFirstChild->m_pNextSibling), "hill.JPG");
    struct Case {
        const char* name;
        std::function<void(CSearchFileDlg&)> set;
        std::vector<std::string> hits;
    } cases[] = {
        {"size less than 0 KB", [](CSearchFileDlg& d) {
             // The mode and the 0 are the initial values. notes.txt with its 513 bytes stays out,
             // so sizes are compared in bytes and not as kilobytes rounded down, which would make
             // it 0 as well.
             ClickBox(d.Section(1107)->m_pCheck);
         }, {"empty.txt"}},
        {"size more than 100 KB", [](CSearchFileDlg& d) {
             ClickBox(d.Section(1107)->m_pCheck);
             // Index 1 turns the comparison to "more than": 123457 bytes exceed 100 KB, 70000 do
             // not.
             d.SizePanel()->m_pMode->setCurrentIndex(1);
             d.SizePanel()->m_pKilobytes->setValue(100);
         }, {"hill.JPG"}},
        {"modified in the last 2 days", [](CSearchFileDlg& d) {
             ClickBox(d.Section(1106)->m_pCheck);
             d.DatePanel()->m_pInDays->setChecked(true);
             // Two days back from "now" is 2022-06-21, so hill.JPG of the 22nd is in and the files
             // of the 18th are out.
             d.DatePanel()->m_pDays->setValue(2);
         }, {"hill.JPG"}},
        {"between two dates given the wrong way round", [](CSearchFileDlg& d) {
             // The from date is later than the to date, yet the files of the 18th are found, so
             // the order of the two ends does not matter. hill.JPG of the 22nd lies outside either
             // way.
             ClickBox(d.Section(1106)->m_pCheck);
             d.DatePanel()->m_pBetween->setChecked(true);
             // 133000000000000000 is 2022-06-18 04:26:40 UTC; the range runs from the end of that
             // day back to the start of 2022-06-16.
             d.DatePanel()->m_pFromDate->setDate(QDate(2022, 6, 18));
             d.DatePanel()->m_pFromTime->setTime(QTime(23, 59, 59));
             d.DatePanel()->m_pToDate->setDate(QDate(2022, 6, 16));
             d.DatePanel()->m_pToTime->setTime(QTime(0, 0, 0));
         }, {"beach.jpg", "empty.txt", "notes.txt"}},
        {"case sensitive name", [](CSearchFileDlg& d) {
             d.Basic()->m_pName->setText("*.jpg");
             ClickBox(d.Section(1108)->m_pCheck);
             d.OtherPanel()->m_pCaseSensitive->setChecked(true);
         }, {"beach.jpg"}},
        {"case ticked but its section closed", [](CSearchFileDlg& d) {
             d.Basic()->m_pName->setText("*.jpg");
             ClickBox(d.Section(1108)->m_pCheck);
             d.OtherPanel()->m_pCaseSensitive->setChecked(true);
             // The second click closes the section again. Its case box stays ticked but no longer
             // counts, so hill.JPG is back among the hits.
             ClickBox(d.Section(1108)->m_pCheck);
         }, {"beach.jpg", "hill.JPG"}},
    };
    for (const Case& c : cases) {
        // The dialog appends to the list, so hits of the previous case would otherwise be counted
        // again.
        hits = SearchHitList{};
        auto dialog = Open(root.get());
        // The clock has to be replaced before OK is clicked, because the "last days" limit is
        // reckoned from it.
        dialog->m_now = [now] { return now; };
        c.set(*dialog);
        ClickOk(*dialog);
        EXPECT_EQ(HitNames(), c.hits) << c.name << " / " << Said();
    }
}

TEST_F(SearchRoad, TheTypeEntryNamesTheSearchAndFindsItsExtensions) {
    FileTypeMap& map = GetFileTypeMap();
    // The map is shared and may already be filled. It has to be loaded before the dialog opens,
    // since the combo box is expected to have one row per map entry.
    if (map.empty()) LoadRegisteredFileTypes(map);
    auto dialog = Open(root.get());
    QComboBox* types = dialog->TypePanel()->m_pTypes;
    ASSERT_EQ(static_cast<size_t>(types->count()), map.size());
    int jpeg = -1;
    int i = 0;
    // The rows follow the map's order, so the position counted here serves as the combo index and,
    // at the end, leads back to the map entry. If several types list .jpg, the last one is taken.
    for (const auto& [key, extensions] : map) {
        if (extensions.split(';').contains(".jpg")) jpeg = i;
        ++i;
    }
    // Which types are registered depends on the machine, so a missing one skips the test.
    if (jpeg < 0) GTEST_SKIP() << "no registered type lists .jpg here";
    ClickBox(dialog->Section(1104)->m_pCheck);
    types->setCurrentIndex(jpeg);
    ClickOk(*dialog);
    EXPECT_EQ(HitNames(), (std::vector<std::string>{"beach.jpg", "hill.JPG"}));
    // The pattern is the type's display name, not its list of extensions.
    EXPECT_EQ(dialog->GetSearchPattern(), std::next(map.begin(), jpeg)->first);
}

TEST_F(SearchRoad, AutoSelectChecksTheHitsAsCheckingEachOneWould) {
    // A fixed seed gives the same trees on every run, so a failing round can be repeated.
    std::mt19937 random(28);
    for (int round = 0; round < 5; ++round) {
        // Two copies of a random tree: one checked through the dialog, one hit by hit.
        FileTree a = MakeRoot();
        FileTree b = MakeRoot();
        std::vector<std::pair<CFileNode*, CFileNode*>> folders{{a.get(), b.get()}};
        for (int n = 0; n < 300; ++n) {
            // Both halves of a pair are the same folder in the two trees, so the copies grow
            // alike. fa and fb refer into the vector and must not be used after the emplace_back
            // below, which may move its storage.
            const auto& [fa, fb] = folders[random() % folders.size()];
            const bool folder = random() % 4 == 0;
            // The first letter tells the kinds apart: d for folders, p for files the mask p* will
            // hit, q for files it will not. The running number keeps names unique, as in p12.jpg.
            const std::string name = (folder ? "d" : random() % 2 ? "p" : "q") + std::to_string(n) + ".jpg";
            const Fields f{static_cast<u16>(folder ? kDir : 0), static_cast<u64>(random() % 5000)};
            CFileNode* na = Add(fa, name.c_str(), f);
            CFileNode* nb = Add(fb, name.c_str(), f);
            if (folder) folders.emplace_back(na, nb);
            if (!folder && random() % 7 == 0) {  // some hits are checked already
                a->CheckNode(na, 0);
                b->CheckNode(nb, 0);
            }
        }
        // Done once the tree is complete, so both copies enter the comparison with totals that
        // cover every node.
        a->RecomputeStatistics();
        b->RecomputeStatistics();
        SearchHitList got;
        // No current folder is given, so the search starts at the root of tree a. The hits go to a
        // list of this round, not to the fixture's.
        CSearchFileDlg dialog(nullptr, a.get(), &got, &prompter);
        dialog.show();
        dialog.Basic()->m_pName->setText("p*");
        dialog.Basic()->m_pAutoSelect->setChecked(true);
        QTest::mouseClick(dialog.ButtonsPanel()->m_pOk, Qt::LeftButton);
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        // The same hits checked one by one, each walking its ancestors.
        std::vector<CFileNode*> stack{b.get()};
        size_t expectedHits = 0;
        while (!stack.empty()) {
            CFileNode* n = stack.back();
            stack.pop_back();
            for (CFileNode* c = n->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) {
                // Pushed before the filter, so the contents of folders are visited although
                // folders themselves are never hits.
                stack.push_back(c);
                if (NameOf(c)[0] != 'p' || (c->m_pProperties->GetAttributes() & kDir)) continue;
                ++expectedHits;
                // Hits checked beforehand are counted but not checked a second time.
                if (c->m_pProperties->GetCheckState() != CHECK_ALL) b->CheckNode(c, 0);
            }
        }
        EXPECT_EQ(got.nodes.size(), expectedHits);
        NodeStatistics sa, sb;
        a->GetStatistics(&sa);
        b->GetStatistics(&sb);
        EXPECT_EQ(sa, sb) << round;
        // Every node's state is the same in both copies.
        std::vector<std::pair<CFileNode*, CFileNode*>> pairs{{a.get(), b.get()}};
        while (!pairs.empty()) {
            auto [x, y] = pairs.back();
            pairs.pop_back();
            // This covers folders too, whose state follows from their contents, so an ancestor
            // left out of date by the dialog shows up here even when the totals agree.
            ASSERT_EQ(x->m_pProperties->GetCheckState(), y->m_pProperties->GetCheckState()) << NameOf(x);
            CFileNode* cx = x->m_pFirstChild;
            CFileNode* cy = y->m_pFirstChild;
            // Both trees were built by the same calls, so walking the siblings in step pairs equal
            // nodes.
            for (; cx != nullptr && cy != nullptr; cx = cx->m_pNextSibling, cy = cy->m_pNextSibling) pairs.emplace_back(cx, cy);
        }
    }
}

}  // namespace
