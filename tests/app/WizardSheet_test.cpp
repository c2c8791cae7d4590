/*
 * Drives the real main window and its wizard with clicks, keys and events, and checks layout, page
 * changes, focus, help topics and texts. Window builds one frame per test and gives the wizard
 * scripted prompts, headless progress and tools, and a disk catalog of image files, so no box
 * waits for a person. Each test calls TestApp first, because widgets need the application. Where a
 * click opens something that waits, the answer is queued before the click.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/AppPrompter.h"
#include "app/ChildView.h"
#include "app/DeviceSelectPage.h"
#include "app/MainFrame.h"
#include "app/RecoveryModeSelectPage.h"
#include "app/WizardSheet.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/Headless.h"
#include "app/controllers/WizardContext.h"
#include "resources/Strings.h"
#include "ui/controls/XPMenu.h"

// A forward declaration is enough, since the tests call TestApp only to have the application made
// and do not use the reference.
class CQMTApp;
CQMTApp& TestApp();

namespace {

// The frame's own "Exit now?" question is not part of these tests.
class NoAppPrompts : public IAppPrompter {
public:
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return true; }
    void Warn(QWidget*, const QString&, const QString&) override {}
};

// A main window whose wizard runs on image files (none by default) and scripted boxes.
struct Window {
    // The order of the members matters: the frame is declared last, so it is built after the
    // prompters, services and catalog it is given and destroyed before them.
    NoAppPrompts appPrompts;
    ScriptedPrompter prompter;
    HeadlessProgressFactory progress;
    HeadlessToolDialogs tools;
    ImageDiskCatalog catalog;
    CMainFrame frame;
    explicit Window(std::vector<std::string> images = {}) : catalog(std::move(images)), frame(appPrompts) {
        frame.View()->UseServices({&prompter, &progress, &tools, &catalog});
        frame.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
        // Keys and focus need an active window, but not every platform grants the activation, so
        // the result of the wait is dropped here. A test that depends on it asserts it itself.
        frame.activateWindow();
        (void)QTest::qWaitForWindowActive(&frame);
    }
    CWizardSheet* Sheet() const { return frame.View()->Sheet(); }
    CButtonPlus* Button(int id) const { return Sheet()->Button(id); }
    void ClickMode(int mode) const { QTest::mouseClick(Sheet()->ModePage()->ModeButton(mode), Qt::LeftButton); }
};

TEST(WizardSheet, GeometryAtTheSmallestAndALargerWindow) {
    TestApp();
    Window w;
    struct Case {
        int width, height;
    } cases[] = {{760, 496}, {1000, 700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        w.frame.resize(c.width, c.height);
        QCoreApplication::processEvents();
        CWizardSheet* sheet = w.Sheet();
        ASSERT_EQ(sheet->size(), QSize(c.width, c.height));
        // The header picture is 703 wide and centred, with the half pixel cut off: a width of 1000
        // gives 297 / 2 = 148, which puts the update button at 791.
        const int header = (c.width - 703) / 2;
        EXPECT_EQ(sheet->HeaderPictureLeft(), header);
        EXPECT_EQ(w.Button(CWizardSheet::kUpdateButton)->geometry(), QRect(header + 643, 5, 38, 51));
        EXPECT_EQ(w.Button(CWizardSheet::kMenuButton)->geometry(), QRect(header + 683, 5, 38, 51));
        // The three buttons are 121 wide and stand one pixel apart around the middle: at a width
        // of 760 they start at 198, 320 and 442.
        EXPECT_EQ(w.Button(CWizardSheet::kHomeButton)->geometry(), QRect(c.width / 2 - 182, c.height - 38, 121, 38));
        EXPECT_EQ(w.Button(CWizardSheet::kBackButton)->geometry(), QRect(c.width / 2 - 60, c.height - 38, 121, 38));
        EXPECT_EQ(w.Button(CWizardSheet::kNextButton)->geometry(), QRect(c.width / 2 + 62, c.height - 38, 121, 38));
        sheet->ShowPage(0);
        // The mode page reaches down to the bottom edge, since none of the three lower buttons is
        // shown with it. The other page ends 53 above the edge: at a height of 496 it ends at 443,
        // and the buttons begin at 458.
        EXPECT_EQ(sheet->Page(0)->geometry(), QRect(0, 120, c.width, c.height - 120));
        sheet->ShowPage(3);
        EXPECT_EQ(sheet->Page(3)->geometry(), QRect(0, 72, c.width, c.height - 125));
        sheet->ShowPage(0);
    }
    // The smallest window puts the header picture at 28 and the update button at 671.
    w.frame.resize(760, 496);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Sheet()->HeaderPictureLeft(), 28);
    EXPECT_EQ(w.Button(CWizardSheet::kUpdateButton)->x(), 671);
    EXPECT_EQ(w.Button(CWizardSheet::kMenuButton)->x(), 711);
}

TEST(WizardSheet, ButtonsShownByPageAndTheLeftPageKeepsNoFocus) {
    TestApp();
    Window w;
    CWizardSheet* sheet = w.Sheet();
    auto shown = [&](int id) { return w.Button(id)->isVisible(); };
    struct Case {
        const char* name;
        int from, to;
        bool home, next, back, updateEnabled;
    } cases[] = {
        {"the mode page", 1, 0, false, false, false, true},
        {"a device page", 0, 1, true, true, true, false},
        {"the found-files page", 1, 9, true, true, true, false},
        {"the result page after the destination", 6, 5, true, false, true, false},
        {"back on the mode page", 5, 0, false, false, false, true},
    };
    for (const Case& c : cases) {
        // The first page is shown only to have a known page to leave, which is checked below along
        // with the new one.
        sheet->ShowPage(c.from);
        sheet->ShowPage(c.to);
        EXPECT_EQ(sheet->GetCurrentPageIndex(), c.to) << c.name;
        EXPECT_EQ(shown(CWizardSheet::kHomeButton), c.home) << c.name;
        EXPECT_EQ(shown(CWizardSheet::kNextButton), c.next) << c.name;
        EXPECT_EQ(shown(CWizardSheet::kBackButton), c.back) << c.name;
        EXPECT_EQ(w.Button(CWizardSheet::kUpdateButton)->isEnabled(), c.updateEnabled) << c.name;
        // The page left stays visible at zero size and has not kept the focus.
        CWizardPage* left = sheet->Page(c.from);
        EXPECT_TRUE(left->isVisible()) << c.name;
        EXPECT_EQ(left->geometry(), QRect(0, 0, 0, 0)) << c.name;
        // A visible widget can hold the keyboard focus even at zero size, so the focus has to be
        // moved away on purpose. The page itself and the widgets inside it are both checked.
        EXPECT_FALSE(left->isAncestorOf(QApplication::focusWidget()) || left->hasFocus()) << c.name;
        EXPECT_TRUE(sheet->Page(c.to)->hasFocus()) << c.name;
    }
    // Space on the shown page presses nothing on the page left behind.
    sheet->ShowPage(0);
    CButtonPlus* modeButton = sheet->ModePage()->ModeButton(RECOVERY_MODE_PARTITION);
    modeButton->setFocus();
    ASSERT_TRUE(modeButton->hasFocus());
    sheet->ShowPage(1);
    EXPECT_FALSE(modeButton->hasFocus());
    // Had the focus stayed on the partition button, Space would have pressed it and led to page 3,
    // so a current page of 1 shows that the key went elsewhere.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(sheet->GetCurrentPageIndex(), 1);
}

TEST(WizardSheet, HomeAsksAndOnlyYesGoesHome) {
    TestApp();
    Window w;
    w.ClickMode(RECOVERY_MODE_DELETED);
    ASSERT_EQ(w.Sheet()->GetCurrentPageIndex(), 1);
    // Drops whatever was recorded on the way to page 1, so the counts below begin with the Home
    // question.
    w.prompter.Clear();
    // The question is asked and answered within the click, so its answer has to be queued
    // beforehand.
    w.prompter.QueueAnswer(PROMPT_ANSWER_NO);
    QTest::mouseClick(w.Button(CWizardSheet::kHomeButton), Qt::LeftButton);
    ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(w.prompter.ShownBoxes()[0].text, LoadString(214).toStdString());
    EXPECT_EQ(w.prompter.ShownBoxes()[0].caption, "SV");
    EXPECT_EQ(w.prompter.ShownBoxes()[0].style, static_cast<u32>(PROMPT_YESNO | PROMPT_ICON_QUESTION));
    EXPECT_EQ(w.Sheet()->GetCurrentPageIndex(), 1);
    w.prompter.QueueAnswer(PROMPT_ANSWER_YES);
    QTest::mouseClick(w.Button(CWizardSheet::kHomeButton), Qt::LeftButton);
    EXPECT_EQ(w.Sheet()->GetCurrentPageIndex(), 0);
    EXPECT_EQ(w.prompter.ShownBoxes().size(), 2u);
}

TEST(WizardSheet, HelpKeyAndHelpMessageOpenThePagesTopic) {
    TestApp();
    Window w;
    QSignalSpy topics(w.Sheet(), &CWizardSheet::HelpTopicShown);
    QTest::keyClick(&w.frame, Qt::Key_F1);
    // The help window took the activation; the user comes back to the main window.
    w.frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.frame));
    w.ClickMode(RECOVERY_MODE_COMPLETE);
    ASSERT_EQ(w.Sheet()->GetCurrentPageIndex(), 2);
    // The waiting box of the device search was the active window: offscreen no window manager
    // gives the activation back.
    w.frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.frame));
    QTest::keyClick(&w.frame, Qt::Key_F1);
    // The message is sent straight to the frame, without a key, and has to lead to the same topic
    // as F1 on this page.
    QEvent message(static_cast<QEvent::Type>(CMainFrame::kHelpMessage));
    QCoreApplication::sendEvent(&w.frame, &message);
    // The lines below index the recorded signals, so a missing one has to end the test here.
    ASSERT_EQ(topics.count(), 3);
    EXPECT_EQ(topics[0][0].value<u32>(), 15u);
    EXPECT_EQ(topics[1][0].value<u32>(), 50u);
    EXPECT_EQ(topics[2][0].value<u32>(), 50u);
}

TEST(WizardSheet, TheMenuButtonOffersHelpAndAbout) {
    TestApp();
    Window w;
    QSignalSpy topics(w.Sheet(), &CWizardSheet::HelpTopicShown);
    int aboutShown = 0;
    w.Sheet()->SetAboutBox([&](QWidget* owner) {
        EXPECT_EQ(owner, w.Sheet());
        ++aboutShown;
    });
    QStringList offered;
    auto pick = [&](int item) {
        // The menu runs an event loop of its own inside the click at the end of pick, so the
        // choice has to be queued first. The timer then fires while the menu is open.
        QTimer::singleShot(0, [&, item] {
            auto* menu = qobject_cast<CXPMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            offered.clear();
            for (QAction* a : menu->actions()) offered << a->text();
            menu->actions().at(item)->trigger();
            // Triggering an action from code does not close the popup. Closing it ends its event
            // loop and lets the click return.
            menu->close();
        });
        QTest::mouseClick(w.Button(CWizardSheet::kMenuButton), Qt::LeftButton);
    };
    pick(0);
    EXPECT_EQ(offered, QStringList({"Help", "About"}));
    ASSERT_EQ(topics.count(), 1);
    EXPECT_EQ(topics[0][0].value<u32>(), 15u);
    EXPECT_EQ(aboutShown, 0);
    pick(1);
    EXPECT_EQ(aboutShown, 1);
    // About must not open a help topic as well, so the count stays where the first choice left it.
    EXPECT_EQ(topics.count(), 1);
}

TEST(RecoveryModePage, HoverSetsAndRestoresTheBoxAndAClickShowsTheModesFirstPage) {
    TestApp();
    Window w;
    CRecoveryModeSelectPage* page = w.Sheet()->ModePage();
    // The blanks around the title belong to the text and are compared too.
    EXPECT_EQ(page->CurrentTitle(), QStringLiteral("   Sarvito V2.1.1    "));
    EXPECT_EQ(page->CurrentDescription(), LoadString(194));
    struct Case {
        int mode;
        const char* title;
        int description;
    } cases[] = {
        {RECOVERY_MODE_DELETED, "  Deleted File Recovery  ", 195},
        {RECOVERY_MODE_COMPLETE, "  Complete Recovery  ", 196},
        {RECOVERY_MODE_PARTITION, "  Partition Recovery  ", 197},
    };
    for (const Case& c : cases) {
        CButtonPlus* button = page->ModeButton(c.mode);
        // The event is sent by hand, so the test does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(button, &enter);
        EXPECT_EQ(page->CurrentTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(page->CurrentDescription(), LoadString(c.description));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        // Leaving goes back to the texts the page started with, so no case builds on the one
        // before.
        EXPECT_EQ(page->CurrentTitle(), LoadString(193));
        EXPECT_EQ(page->CurrentDescription(), LoadString(194));
    }
    // A title none of the four: the box and no description.
    page->SetPrompt(0, QStringLiteral("Deleted File Recovery"));
    // The title set above lacks the blanks on both sides, and that is enough for it to match none
    // of the known ones.
    EXPECT_TRUE(page->CurrentDescription().isEmpty());
    page->RestorePrompt(0);

    // Buttons at x0 + 80, 230, 370 and y 50; a page narrower than the picture puts x0 at 0.
    const int x0 = (760 - 551) / 2;
    // At a width of 760 the picture starts at 209 / 2 = 104, which puts the buttons at 184, 334
    // and 474.
    EXPECT_EQ(page->ModeButton(0)->geometry(), QRect(x0 + 80, 50, 90, 85));
    EXPECT_EQ(page->ModeButton(1)->geometry(), QRect(x0 + 230, 50, 90, 85));
    EXPECT_EQ(page->ModeButton(2)->geometry(), QRect(x0 + 370, 50, 90, 85));
    EXPECT_EQ(page->BoxLeft(), (760 - 672) / 2);
    page->resize(500, 300);
    // A width of 500 would give (500 - 551) / 2 = -25 for the picture and a negative start for the
    // box too. Both are held at 0, so the left edge stays in view.
    EXPECT_EQ(page->PictureLeft(), 0);
    EXPECT_EQ(page->BoxLeft(), 0);
    EXPECT_EQ(page->ModeButton(0)->x(), 80);
    w.Sheet()->ShowPage(0);

    w.ClickMode(RECOVERY_MODE_PARTITION);
    EXPECT_EQ(w.Sheet()->GetCurrentPageIndex(), 3);
    // The mode buttons can be clicked only while their page has its full size, so the test returns
    // to it between the clicks.
    w.Sheet()->ShowPage(0);
    w.ClickMode(RECOVERY_MODE_DELETED);
    EXPECT_EQ(w.Sheet()->GetCurrentPageIndex(), 1);
}

}  // namespace
