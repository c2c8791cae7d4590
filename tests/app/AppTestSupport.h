// What the application tests share: the one application object, a prompter that answers from a
// script and records what it was shown, and a private state folder per test.
#pragma once

#include <QString>
#include <QWidget>
#include <deque>
#include <string>
#include <vector>

#include "app/AppPrompter.h"

class CQMTApp;
CQMTApp& TestApp();

// Named apart from the wizard's scripted prompter (app/controllers/Headless.h), which the same
// test program links.
class ScriptedAppPrompter : public IAppPrompter {
public:
    struct Shown {
        QWidget* owner;
        QString title;
        QString text;
        bool question;
    };
    std::deque<bool> answers;  // Yes/No answers in order; No when the script has run out
    std::vector<Shown> shown;

    bool AskYesNo(QWidget* owner, const QString& title, const QString& text) override {
        shown.push_back({owner, title, text, true});
        if (answers.empty()) return false;
        bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Warn(QWidget* owner, const QString& title, const QString& text) override {
        shown.push_back({owner, title, text, false});
    }
};

// Points XDG_STATE_HOME at a fresh mkdtemp folder for the life of the object. A death test's child
// runs the test again from its start, so a named home hands its folder to the child through the
// environment and the child finds the same one.
class ScopedStateHome {
public:
    ScopedStateHome();
    explicit ScopedStateHome(const std::string& name);
    ~ScopedStateHome();
    const std::string& Home() const { return m_home; }
    std::string Folder() const { return m_home + "/sv"; }

private:
    std::string m_home;
    std::string m_saved;
    bool m_hadSaved = false;
    std::string m_variable;    // the variable that hands the folder to a death test's child
    bool m_inherited = false;  // this is the child: the folder is the parent's
    void Point();
};

std::vector<std::string> ReadLines(const std::string& path);
