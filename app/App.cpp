#include "app/App.h"

#include <cstdlib>
#include <new>

#include "app/CrashHandler.h"
#include "app/MainFrame.h"
#include "app/MemoryProblemReport.h"
#include "app/SystemStatus.h"
#include "app/UpdateCheck.h"
#include "platform/Log.h"
#include "platform/StateFolder.h"
#include "platform/WorkerEntry.h"
#include "ui/controls/FileTypeNames.h"

namespace {

void OnWorkerMemoryProblem() { ReportMemoryProblem(MemoryProblemPlace::Worker); }

// What was half done when memory ran out cannot be trusted to unwind (the thumbnail loaders and
// workers may still hold what the windows own), so the process ends at once with the log closed.
void EndRunNow(int code) {
    CloseLog();
    std::_Exit(code);
}

}  // namespace

CQMTApp::CQMTApp(int& argc, char** argv) : QApplication(argc, argv), m_endRun(EndRunNow) {}

CQMTApp::~CQMTApp() {
    m_frame.reset();
    SetMemoryProblemHandler(nullptr);
    SetMemoryProblemOutlet(MemoryProblemOutlet());
}

CQMTApp* CQMTApp::Instance() { return qobject_cast<CQMTApp*>(QCoreApplication::instance()); }

void CQMTApp::SetPrompter(IAppPrompter* prompter) { m_prompter = prompter != nullptr ? prompter : &m_boxes; }

void CQMTApp::SetEndRun(std::function<void(int)> endRun) { m_endRun = endRun ? std::move(endRun) : EndRunNow; }

void CQMTApp::SetFrameCreatedHook(std::function<void()> hook) { m_frameCreated = std::move(hook); }

bool CQMTApp::InitInstance(const std::vector<std::string>& arguments) {
    LOGLEVEL level = LogLevelFromArguments(arguments);
    LOGTYPE type = LogTypeFromLoaderMutex();
    std::string logPath = StateFilePath("SVLog.log");
    InitLog(logPath.c_str(), level, type);
    LogStartupLines();

    MemoryProblemOutlet outlet;
    outlet.prompter = m_prompter;
    outlet.owner = [this]() -> QWidget* { return m_frame.get(); };
    outlet.endRun = m_endRun;
    SetMemoryProblemOutlet(std::move(outlet));
    SetMemoryProblemHandler(OnWorkerMemoryProblem);

    m_frame.reset();
    m_frame = std::make_unique<CMainFrame>(*m_prompter, m_frameCreated);
    m_frame->show();
    // The search dialog's type names; this also fills the photo and media extension set.
    if (GetFileTypeMap().empty()) LoadRegisteredFileTypes(GetFileTypeMap());
    return true;
}

int CQMTApp::Run() {
    int code = exec();
    m_frame.reset();
    return code;
}

int CQMTApp::ExitInstance() { return 0; }

bool CQMTApp::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        ReportMemoryProblem(MemoryProblemPlace::EventLoop);
        return false;
    }
}

int RunProgram(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    InstallCrashHandler(StateFolder(), StateFilePath("SVLog.log"));
    CQMTApp app(argc, argv);
    // The program itself, and nothing else that makes a main window, asks for updates.
    EnableAutomaticUpdateCheck(true);
    if (!app.InitInstance(arguments)) return 0;
    int code = app.Run();
    app.ExitInstance();
    return code;
}
