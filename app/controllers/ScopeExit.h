// Runs its action when the scope ends, also when an allocation failure unwinds it: the main
// window must never stay disabled behind a failed operation.
#pragma once

#include <utility>

template <class Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) : m_action(std::move(action)) {}
    ~ScopeExit() { m_action(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action m_action;
};
