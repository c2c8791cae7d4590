// Holds an engine worker until the thread that waits for it has pumped once. A build that would
// otherwise end before the waiting thread's first look still shows, without any sleep, that the
// waiting thread pumps while the worker runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Types.h"

class PumpGate {
public:
    // From the pump.
    void Pumped() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_pumps;
        }
        m_changed.notify_all();
    }

    // From the worker: returns once the waiting thread has pumped. The bound only keeps a wait
    // that never pumps from hanging the test, which then fails on ReleasedByPump.
    void HoldWorker() {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_timedOut) return;  // held once already in vain: the test has failed
        if (m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_pumps > 0; }))
            m_releasedByPump = true;
        else
            m_timedOut = true;
    }

    // True when a worker came to the gate and a pump, not the bound, let it through.
    bool ReleasedByPump() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_releasedByPump && !m_timedOut;
    }
    int Pumps() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_pumps;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_pumps = 0;
    bool m_releasedByPump = false;
    bool m_timedOut = false;
};

// A device whose reads from any thread but the one that made it wait for the gate: the waiting
// thread's own reads (a boot sector read before the worker starts) pass at once.
template <class Base>
class PumpGatedDevice : public Base {
public:
    template <class... Args>
    explicit PumpGatedDevice(PumpGate& gate, Args&&... args)
        : Base(std::forward<Args>(args)...), m_gate(gate), m_owner(std::this_thread::get_id()) {}

    BOOL ReadSectors(void* buffer, u64 first, u64 count) override {
        if (std::this_thread::get_id() != m_owner) m_gate.HoldWorker();
        return Base::ReadSectors(buffer, first, count);
    }

private:
    PumpGate& m_gate;
    std::thread::id m_owner;
};
