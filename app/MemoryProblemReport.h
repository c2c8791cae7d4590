// Telling the user that memory ran out, and ending the run.
//
// An allocation failure on the user-interface thread is caught where events are delivered; one
// on a worker is caught at the worker's entry and handed to the user-interface thread. Either
// way the user sees the message once and the run ends with exit code 0: what was half done
// cannot be trusted to go on. A worker's failure leaves the crash handler's traces as well, after
// the message: the "Caught an excetpion!" line and the memory status in the log, and a dump with
// the worker's backtrace.
#pragma once

#include <QString>
#include <functional>

class IAppPrompter;
class QWidget;

enum class MemoryProblemPlace { EventLoop, Worker };

extern const char* const kMemoryProblemText;        // caught while handling an event
extern const char* const kWorkerMemoryProblemText;  // caught at a worker's entry

struct MemoryProblemOutlet {
    IAppPrompter* prompter = nullptr;
    std::function<QWidget*()> owner;       // the main window, when there is one
    std::function<void(int)> endRun;       // ends the process with the code
};

void SetMemoryProblemOutlet(MemoryProblemOutlet outlet);

// Shows the message (once per run) and ends the run. From any thread: a worker's report is
// queued to the user-interface thread.
void ReportMemoryProblem(MemoryProblemPlace place);

// Lets a test report again after a first report.
void ResetMemoryProblemReport();
