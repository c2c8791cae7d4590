// The tools' boxes and file dialogs answered from a script: every text shown is kept, answers are
// taken in order (a box without a scripted answer says OK or Yes; a file dialog without one is
// cancelled).
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "ui/tools/ToolPrompter.h"

class ScriptedToolPrompter : public IToolPrompter {
public:
    int MessageBox(QWidget*, const QString& text, u32 style) override {
        messages.push_back(text);
        if (onMessage) onMessage(text);
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        return (style & 0xF) == PROMPT_YESNO ? PROMPT_ANSWER_YES : PROMPT_ANSWER_OK;
    }
    QString SaveFileName(QWidget*, const QString&, const QString&) override { return Take(saveNames); }
    QString OpenFileName(QWidget*, const QString&, const QString&) override { return Take(openNames); }

    std::vector<QString> messages;
    std::deque<int> answers;
    std::deque<QString> saveNames;
    std::deque<QString> openNames;
    std::function<void(const QString&)> onMessage;

private:
    static QString Take(std::deque<QString>& q) {
        if (q.empty()) return {};
        QString s = q.front();
        q.pop_front();
        return s;
    }
};
