// The application object: start-up, the event loop and the end of the run.
#pragma once

#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppPrompter.h"

class CMainFrame;

class CQMTApp : public QApplication {
    Q_OBJECT
public:
    CQMTApp(int& argc, char** argv);
    ~CQMTApp() override;

    static CQMTApp* Instance();

    // The log at the level the arguments ask for, its start-up lines, then the main window,
    // shown. False when the window cannot be made.
    bool InitInstance(const std::vector<std::string>& arguments);
    // The event loop; the windows are gone when it returns.
    int Run();
    int ExitInstance();

    CMainFrame* MainFrame() const { return m_frame.get(); }

    // An allocation failure while an event is handled ends the run with the memory message.
    bool notify(QObject* receiver, QEvent* event) override;

    // Tests answer the boxes and keep the process alive.
    void SetPrompter(IAppPrompter* prompter);
    void SetEndRun(std::function<void(int)> endRun);
    // Runs between the window's creation and its title (the checks the window starts with).
    void SetFrameCreatedHook(std::function<void()> hook);

private:
    QtAppPrompter m_boxes;
    IAppPrompter* m_prompter = &m_boxes;
    std::function<void(int)> m_endRun;
    std::function<void()> m_frameCreated;
    std::unique_ptr<CMainFrame> m_frame;
};

// What main() does: the crash handler, the application object, start-up, the loop, the end.
int RunProgram(int argc, char** argv);
