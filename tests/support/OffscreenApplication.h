// One application object for a whole Qt test program, made before the first test and kept until
// the last one ends, with widgets driven offscreen. Header only: just the Qt test programs use it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

template <class App>
class OffscreenApplication : public ::testing::Environment {
public:
    // started runs once the application exists, ending just before it goes.
    explicit OffscreenApplication(const char* programName, void (*started)() = nullptr, void (*ending)() = nullptr)
        : m_name(programName), m_started(started), m_ending(ending) {}

    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_argv[0] = m_name.data();
        m_argv[1] = nullptr;
        s_app = new App(m_argc, m_argv);
        if (m_started != nullptr) m_started();
    }
    void TearDown() override {
        if (m_ending != nullptr) m_ending();
        delete s_app;
        s_app = nullptr;
    }

    static App* Instance() { return s_app; }

private:
    std::string m_name;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    void (*m_started)();
    void (*m_ending)();
    static inline App* s_app = nullptr;
};
