// A scoped timer: when the scope ends it writes "<name> dwElapsedTime <ms> \n" to the debugger
// output.
#pragma once

#include <chrono>
#include <cstdio>

#include "platform/Log.h"
#include "platform/Types.h"

class ElapsedTimeTrace {
public:
    explicit ElapsedTimeTrace(const char* name) : m_start(std::chrono::steady_clock::now()) {
        std::snprintf(m_text, sizeof m_text, "%s", name ? name : "");
    }
    ~ElapsedTimeTrace() {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
        OutputDebugText("%s dwElapsedTime %u \n", m_text, static_cast<u32>(ms.count()));
    }
    ElapsedTimeTrace(const ElapsedTimeTrace&) = delete;
    ElapsedTimeTrace& operator=(const ElapsedTimeTrace&) = delete;

private:
    std::chrono::steady_clock::time_point m_start;
    char m_text[256];
};
