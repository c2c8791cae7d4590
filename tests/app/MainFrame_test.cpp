/*
 * Drives the main frame as a user would and checks its size, its answer to a close request and its
 * life inside the application's run. The first two tests build a frame directly around a scripted
 * prompter, whose queued answers stand in for the user and whose list of shown boxes is checked
 * afterwards. The last one lets the shared application object create the frame, so it has to take
 * its prompter and hook back out before the locals they refer to are gone.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include "app/App.h"
#include "platform/Log.h"
#include "app/ChildView.h"
#include "app/MainFrame.h"
#include "app/WizardSheet.h"
#include "tests/app/AppTestSupport.h"

namespace {

TEST(MainFrame, OpensWithItsClientSizeCentredAndCannotShrinkBelowIt) {
    TestApp();
    ScriptedAppPrompter prompter;
    QString titleDuringCreation = QStringLiteral("unset");
    CMainFrame* framePointer = nullptr;
    // The hook may run while the constructor is still at work, when framePointer is null, so it
    // tests the pointer first. Starting from "unset" tells a hook that ran and found no title from
    // one that never ran.
    CMainFrame frame(prompter, [&] { titleDuringCreation = framePointer ? framePointer->windowTitle() : QString(); });
    framePointer = &frame;
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tarvel Sarvito"));
    EXPECT_TRUE(titleDuringCreation.isEmpty());  // the created hook runs before the title is set
    EXPECT_EQ(frame.menuWidget(), nullptr);
    EXPECT_EQ(frame.centralWidget(), frame.View());
    EXPECT_EQ(frame.View()->size(), QSize(760, 496));
    EXPECT_EQ(frame.size(), QSize(760, 496));
    EXPECT_EQ(frame.View()->Sheet()->geometry(), QRect(0, 0, 760, 496));

    QRect screen = frame.screen()->availableGeometry();
    // QRect::center() rounds to whole pixels: a 760 wide rectangle at 0 has its centre at 379. The
    // two centres may therefore differ by one pixel although the frame is centred.
    QPoint offset = frame.frameGeometry().center() - screen.center();
    EXPECT_LE(std::abs(offset.x()), 1);
    EXPECT_LE(std::abs(offset.y()), 1);

    frame.resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.minimumSize(), QSize(760, 496));
    EXPECT_EQ(frame.View()->size(), QSize(760, 496));

    // Larger and maximised are allowed; the sheet follows the view.
    frame.resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.View()->size(), QSize(1000, 700));
    EXPECT_EQ(frame.View()->Sheet()->geometry(), QRect(0, 0, 1000, 700));
    // QWIDGETSIZE_MAX is Qt's default maximum, so this shows that no upper limit on the width was
    // set.
    EXPECT_GE(frame.maximumWidth(), QWIDGETSIZE_MAX);
    frame.showMaximized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame.isMaximized());
    EXPECT_EQ(frame.View()->Sheet()->size(), frame.View()->size());

    // The focus given to the frame goes to its view.
    EXPECT_EQ(frame.focusProxy(), frame.View());
}

TEST(MainFrame, ClosingAsksExitNowAndIsRefusedWhileBusy) {
    TestApp();
    enum class State { Idle, BusyScope, Disabled };
    struct Case {
        const char* name;
        State state;
        // The refusing cases queue a Yes as well. If the question were asked after all, the frame
        // would close, so a refusal cannot come from the answer.
        std::deque<bool> answers;
        bool closed;
        bool asked;
    } cases[] = {
        {"yes closes", State::Idle, {true}, true, true},
        {"no keeps", State::Idle, {false}, false, true},
        {"busy refuses without asking", State::BusyScope, {true}, false, false},
        {"disabled for a long operation refuses", State::Disabled, {true}, false, false},
    };
    for (const auto& c : cases) {
        ScriptedAppPrompter prompter;
        prompter.answers = c.answers;
        CMainFrame frame(prompter);
        frame.show();
        bool closed;
        if (c.state == State::BusyScope) {
            // The scope ends with this block, after close() has returned, so the frame is busy for
            // exactly the call under test.
            CMainFrame::BusyScope busy(frame);
            closed = frame.close();
        } else {
            if (c.state == State::Disabled) frame.setEnabled(false);
            closed = frame.close();
        }
        EXPECT_EQ(closed, c.closed) << c.name;
        EXPECT_EQ(frame.isVisible(), !c.closed) << c.name;
        // Asserted rather than expected, because shown[0] is read next and must exist.
        ASSERT_EQ(prompter.shown.size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked) {
            EXPECT_TRUE(prompter.shown[0].question);
            EXPECT_EQ(prompter.shown[0].text, QStringLiteral("Exit now?"));
            EXPECT_EQ(prompter.shown[0].title, QStringLiteral("SV"));
            EXPECT_EQ(prompter.shown[0].owner, &frame);
        }
    }

    // Once the operation is over, closing asks again.
    ScriptedAppPrompter prompter;
    prompter.answers = {true};
    CMainFrame frame(prompter);
    frame.show();
    {
        CMainFrame::BusyScope busy(frame);
        EXPECT_FALSE(frame.close());
    }
    EXPECT_TRUE(frame.close());
    EXPECT_EQ(prompter.shown.size(), 1u);
}

TEST(MainFrame, StartUpShowsTheFrameAndTheRunEndsWhenItCloses) {
    ScopedStateHome state;
    ScriptedAppPrompter prompter;
    prompter.answers = {false, true};
    CQMTApp& app = TestApp();
    app.SetPrompter(&prompter);
    int hookRuns = 0;
    app.SetFrameCreatedHook([&] { ++hookRuns; });
    ASSERT_TRUE(app.InitInstance({"sv"}));
    CMainFrame* frame = app.MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(hookRuns, 1);

    // The loop runs until the user confirms the close; the first answer (No) keeps it going.
    QMetaObject::invokeMethod(frame, [frame] { frame->close(); }, Qt::QueuedConnection);
    // Both closes are queued before the loop starts and are delivered in order: the first takes
    // the No, the second the Yes that ends Run().
    QMetaObject::invokeMethod(frame, [frame] { frame->close(); }, Qt::QueuedConnection);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.MainFrame(), nullptr);
    EXPECT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(app.ExitInstance(), 0);
    // The hook captures hookRuns by reference and the prompter is a local, so both are detached
    // before this function returns.
    app.SetFrameCreatedHook({});
    app.SetPrompter(nullptr);
    CloseLog();
}

}  // namespace
