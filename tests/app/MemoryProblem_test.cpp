#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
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
    ScriptedAppPrompter prompter;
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

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the crash handler leaves for a memory problem on a worker, after the message: the code
// line and the memory status in the log, and one dump with the same lines and a backtrace.
void CheckCrashTraces(const std::string& folder) {
    const std::string code = "Caught an excetpion! Exception Code:e0000001 Address:00000000";
    std::vector<std::string> lines = ReadLines(folder + "/SVLog.log");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[lines.size() - 4].find("[info] " + code), std::string::npos) << lines[lines.size() - 4];
    EXPECT_NE(lines[lines.size() - 3].find("[info] Memory status:"), std::string::npos);
    EXPECT_NE(lines[lines.size() - 2].find("] Total physical memory:"), std::string::npos);

    std::vector<std::string> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("SVdump", 0) == 0) dumps.push_back(name);
    }
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].substr(dumps[0].size() - 4), ".dmp");
    std::string dump = ReadWhole(folder + "/" + dumps[0]);
    EXPECT_EQ(dump.rfind(code + "\nMemory status:\nTotal physical memory:", 0), 0u) << dump.substr(0, 200);
    size_t trace = dump.find("Backtrace:\n");
    ASSERT_NE(trace, std::string::npos);
    EXPECT_NE(dump.find("sv_app_tests", trace), std::string::npos);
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
    CheckCrashTraces(started.state.Folder());

    // A worker that ends normally reports nothing.
    ResetMemoryProblemReport();
    std::thread quiet([&] { finished = RunWorkerEntry([] {}); });
    quiet.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(finished);
    EXPECT_EQ(started.prompter.shown.size(), 1u);
}

// The engine's way of running work: the worker's memory problem is raised again on the caller
// (which therefore takes no half-done result), and the report still happens once, on the
// interface thread, with the crash traces after the message.
TEST(MemoryProblem, AFailureOfWorkRunOnAWorkerReachesTheCallerAndIsReportedOnce) {
    Started started;
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id bodyThread;
    EXPECT_THROW(RunOnWorker(
                     [&] {
                         bodyThread = std::this_thread::get_id();
                         throw MemoryProblem();
                     },
                     {}),
                 MemoryProblem);
    EXPECT_NE(bodyThread, caller);
    EXPECT_TRUE(started.prompter.shown.empty());

    // The caller's own handling meets the one report of the run: nothing is shown twice.
    ReportMemoryProblem(MemoryProblemPlace::EventLoop);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(started.prompter.shown.size(), 1u);
    EXPECT_EQ(started.prompter.shown[0].text, kWorkerText);
    EXPECT_EQ(started.prompter.shown[0].owner, nullptr);
    EXPECT_EQ(started.endCodes, std::vector<int>{0});
    CloseLog();
    CheckCrashTraces(started.state.Folder());
}

}  // namespace
