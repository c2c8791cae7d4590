#include "app/MemoryProblemReport.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <mutex>

#include <execinfo.h>

#include "app/AppPrompter.h"
#include "app/CrashHandler.h"
#include "app/SystemStatus.h"
#include "platform/Log.h"
#include "platform/StateFolder.h"

const char* const kMemoryProblemText =
    "Tarvel Sarvito has encountered a memory problem and needs to close.\nWe are sorry for the inconvenience.\n"
    "You can enlarge your virtual memory and try again.";
const char* const kWorkerMemoryProblemText =
    "Tarvel Sarvito Wizard has encountered a memory problem and needs to close.\nWe are sorry for the "
    "inconvenience.\nYou can enlarge your virtual memory and try again.";

namespace {

std::mutex g_outletLock;
MemoryProblemOutlet g_outlet;
std::atomic<bool> g_reported{false};

// Where the worker stood when it reported, for the dump; written by the one report of the run
// before it is handed to the interface thread.
void* g_workerFrames[64];
int g_workerFrameCount = 0;

// What the crash handler leaves for a crash, for a memory problem caught on a worker: the code
// line and the memory status in the log, and a dump with the worker's backtrace.
void LeaveCrashTraces() {
    LogInfo("Caught an excetpion! Exception Code:%08x Address:%08x", kMemoryProblemExceptionCode, 0u);
    LogMemoryStatus();
    if (!WriteCaughtExceptionDump(StateFolder(), kMemoryProblemExceptionCode, 0, g_workerFrames, g_workerFrameCount))
        LogInfo("Failed to process the exception!");
}

void ShowAndEnd(MemoryProblemPlace place) {
    MemoryProblemOutlet outlet;
    {
        std::lock_guard<std::mutex> guard(g_outletLock);
        outlet = g_outlet;
    }
    QWidget* owner = nullptr;
    if (place == MemoryProblemPlace::EventLoop && outlet.owner) owner = outlet.owner();
    if (outlet.prompter != nullptr)
        outlet.prompter->Warn(owner, QStringLiteral("SV"),
                              QString::fromUtf8(place == MemoryProblemPlace::EventLoop ? kMemoryProblemText
                                                                                        : kWorkerMemoryProblemText));
    if (place == MemoryProblemPlace::Worker) LeaveCrashTraces();
    if (outlet.endRun) outlet.endRun(0);
}

}  // namespace

void SetMemoryProblemOutlet(MemoryProblemOutlet outlet) {
    std::lock_guard<std::mutex> guard(g_outletLock);
    g_outlet = std::move(outlet);
}

void ReportMemoryProblem(MemoryProblemPlace place) {
    if (g_reported.exchange(true)) return;
    if (place == MemoryProblemPlace::Worker) g_workerFrameCount = backtrace(g_workerFrames, 64);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        ShowAndEnd(place);
        return;
    }
    QMetaObject::invokeMethod(app, [place] { ShowAndEnd(place); }, Qt::QueuedConnection);
}

void ResetMemoryProblemReport() { g_reported.store(false); }
