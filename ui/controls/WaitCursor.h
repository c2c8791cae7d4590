// The wait cursor for the life of a scope. Scopes nest: each restores what it set, so the arrow
// comes back only when the outermost one ends.
#pragma once

#include <QGuiApplication>

class WaitCursorScope {
public:
    WaitCursorScope() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursorScope() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;
};
