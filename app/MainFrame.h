// The main window: a 760x496 client area that is also the smallest it can be made, centred on
// its screen, no menu, the client view with the wizard sheet, and the question before closing.
#pragma once

#include <QMainWindow>
#include <functional>

class CChildView;
class IAppPrompter;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 760;
    static constexpr int kClientHeight = 496;

    // afterCreate runs once the window is built, sized and centred, before its title is set.
    explicit CMainFrame(IAppPrompter& prompter, std::function<void()> afterCreate = {});

    CChildView* View() const { return m_view; }

    // The help message (a QEvent of this type posted to the frame) and F1: the help of the page
    // showing.
    static constexpr int kHelpMessage = 0x800A;
    void RequestHelp();

    // A long operation keeps the window from closing while it runs; scopes nest.
    class BusyScope {
    public:
        explicit BusyScope(CMainFrame& frame) : m_frame(frame) { ++m_frame.m_busy; }
        ~BusyScope() { --m_frame.m_busy; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        CMainFrame& m_frame;
    };
    bool IsBusy() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    IAppPrompter& m_prompter;
    CChildView* m_view;
    int m_busy = 0;
};
