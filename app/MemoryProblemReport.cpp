#include "app/MemoryProblemReport.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <mutex>

#include "app/AppPrompter.h"
#include "app/SystemStatus.h"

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

void ShowAndEnd(MemoryProblemPlace place) {
    MemoryProblemOutlet outlet;
    {
        std::lock_guard<std::mutex> guard(g_outletLock);
        outlet = g_outlet;
    }
    QWidget* owner = nullptr;
    if (place == MemoryProblemPlace::EventLoop && outlet.owner) owner = outlet.owner();
    if (place == MemoryProblemPlace::Worker) LogMemoryStatus();
    if (outlet.prompter != nullptr)
        outlet.prompter->Warn(owner, QStringLiteral("SV"),
                              QString::fromUtf8(place == MemoryProblemPlace::EventLoop ? kMemoryProblemText
                                                                                        : kWorkerMemoryProblemText));
    if (outlet.endRun) outlet.endRun(0);
}

}  // namespace

void SetMemoryProblemOutlet(MemoryProblemOutlet outlet) {
    std::lock_guard<std::mutex> guard(g_outletLock);
    g_outlet = std::move(outlet);
}

void ReportMemoryProblem(MemoryProblemPlace place) {
    if (g_reported.exchange(true)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        ShowAndEnd(place);
        return;
    }
    QMetaObject::invokeMethod(app, [place] { ShowAndEnd(place); }, Qt::QueuedConnection);
}

void ResetMemoryProblemReport() { g_reported.store(false); }
