#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <thread>

#include "app/App.h"
#include "platform/Log.h"
#include "app/MainFrame.h"
#include "app/MemoryProblemReport.h"
#include "platform/WorkerEntry.h"
#include "storage/MemoryProblem.h"
#include "tests/app/AppTestSupport.h"

namespace {

const QString kLoopText = QStringLiteral(
    "Tarvel Sarvito has encountered a memory problem and needs to close.\nWe are sorry for the inconvenience.\n"
    "You can enlarge your virtual memory and try again.");
const QString kWorkerText = QStringLiteral(
    "Tarvel Sarvito Wizard has encountered a memory problem and needs to close.\nWe are sorry for the "
    "inconvenience.\nYou can enlarge your virtual memory and try again.");

struct Started {
    ScopedStateHome state;
    ScriptedPrompter prompter;
    std::vector<int> endCodes;

    Started() {
        ResetMemoryProblemReport();
        CQMTApp& app = TestApp();
        app.SetPrompter(&prompter);
        app.SetEndRun([this](int code) { endCodes.push_back(code); });
        EXPECT_TRUE(app.InitInstance({"sv"}));
    }
    ~Started() {
        CQMTApp& app = TestApp();
        app.SetPrompter(nullptr);
        app.SetEndRun({});
        ResetMemoryProblemReport();
        CloseLog();
    }
};

TEST(MemoryProblem, AFailureInAnEventHandlerShowsTheMessageOnceAndEndsTheRun) {
    Started started;
    CMainFrame* frame = TestApp().MainFrame();
    QPushButton button(QStringLiteral("allocate"));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        throw MemoryProblem();
    });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(started.prompter.shown.size(), 1u);
    EXPECT_FALSE(started.prompter.shown[0].question);
    EXPECT_EQ(started.prompter.shown[0].title, QStringLiteral("SV"));
    EXPECT_EQ(started.prompter.shown[0].text, kLoopText);
    EXPECT_EQ(started.prompter.shown[0].owner, frame);
    EXPECT_EQ(started.endCodes, std::vector<int>{0});

    // A second failure while the run is ending shows nothing more.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(started.prompter.shown.size(), 1u);
    EXPECT_EQ(started.endCodes.size(), 1u);
}

TEST(MemoryProblem, AFailureOnAWorkerIsShownOnTheInterfaceThread) {
    Started started;
    bool finished = true;
    std::thread worker([&] {
        finished = RunWorkerEntry([] { throw MemoryProblem(); });
    });
    worker.join();
    EXPECT_FALSE(finished);
    EXPECT_TRUE(started.prompter.shown.empty());  // nothing is shown from the worker itself

    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(started.prompter.shown.size(), 1u);
    EXPECT_EQ(started.prompter.shown[0].text, kWorkerText);
    EXPECT_EQ(started.prompter.shown[0].title, QStringLiteral("SV"));
    EXPECT_EQ(started.prompter.shown[0].owner, nullptr);
    EXPECT_EQ(started.endCodes, std::vector<int>{0});

    CloseLog();
    std::vector<std::string> lines = ReadLines(started.state.Folder() + "/SVLog.log");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[lines.size() - 3].find("] Memory status:"), std::string::npos);

    // A worker that ends normally reports nothing.
    ResetMemoryProblemReport();
    std::thread quiet([&] { finished = RunWorkerEntry([] {}); });
    quiet.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(finished);
    EXPECT_EQ(started.prompter.shown.size(), 1u);
}

}  // namespace
