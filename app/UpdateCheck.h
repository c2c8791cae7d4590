// Asking the update server whether a newer version exists: automatically (at most once a week)
// when the main window is made, and from the sheet's update button. The check waits behind the
// waiting box with the main window disabled, then answers in a box of its own whose Help button
// opens the update help and leaves the box open.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>
#include <string>

#include "app/UpdateClient.h"

class QDialogButtonBox;
class QLabel;

enum class UpdateBoxKind {
    kFailure,  // OK, exclamation icon
    kNewer,    // Yes/No, question icon
    kNewest,   // OK, information icon
};

constexpr u32 kUpdateHelpTopic = 42;

// The answer box: caption "SV", the icon and buttons of its kind, and Help, which calls the help
// callback and keeps the box open.
class CUpdateBox : public QDialog {
    Q_OBJECT
public:
    CUpdateBox(QWidget* owner, UpdateBoxKind kind, const QString& text, std::function<void()> help);

    QDialogButtonBox* Buttons() const { return m_buttons; }
    QLabel* Text() const { return m_text; }

private:
    QDialogButtonBox* m_buttons;
    QLabel* m_text;
};

// The update answers behind an interface, so that tests answer them.
class IUpdatePrompter {
public:
    virtual ~IUpdatePrompter() = default;
    // Shows the box modal; true when it was answered Yes.
    virtual bool ShowUpdateBox(QWidget* owner, UpdateBoxKind kind, const QString& text, const std::function<void()>& help) = 0;
};

class QtUpdatePrompter : public IUpdatePrompter {
public:
    bool ShowUpdateBox(QWidget* owner, UpdateBoxKind kind, const QString& text, const std::function<void()>& help) override;
};

// What the check runs on; an empty or null member takes the program's own.
struct UpdateCheckServices {
    std::string configPath = kUpdateConfigPath;
    std::string stampPath;  // "": "update.ini" in the state folder
    UpdateClock clock;      // the local time as a FILETIME
    UpdateClientOptions client;
    IUpdatePrompter* prompter = nullptr;
    std::function<void(const QUrl&)> opener;  // QDesktopServices::openUrl
    std::function<void(u32)> help;            // the help topic, through the wizard sheet
};
void SetUpdateCheckServices(const UpdateCheckServices& services);
void ResetUpdateCheckServices();

// Whether making the main window runs the automatic check. Off unless the program itself turns it
// on at start-up, so that nothing else that makes a main window (the tests) asks the network.
void EnableAutomaticUpdateCheck(bool enable);
bool AutomaticUpdateCheckEnabled();

// The update address of the machine's setting; "" when none is set.
QString GetUpdateUrl();

enum class UpdateCheckResult {
    kNotDue,   // automatic, and the last automatic check is less than a week old
    kBusy,     // a check is running already
    kFailed,
    kNewer,
    kNewest,
};
// automatic: throttled by the time stamp; quiet: a box only when a newer version is announced.
UpdateCheckResult CheckForUpdate(int automatic, int quiet);

// Opens the details address when it is an http or https address; anything else (a local file, a
// program, a script address) is dropped. True when it was handed to the opener.
bool OpenUpdateDetails(const QString& address, const std::function<void(const QUrl&)>& opener);
