// Named mutexes inside this process. A name stands for one lock for as long as any handle to it
// is open; opening a name that another handle already holds tells the opener so, which is how
// the program learns that a launcher (or another part of itself) got there first.
#pragma once

#include <memory>
#include <string>

class NamedMutex {
public:
    // Opens the mutex of that name, making it when no open handle names it. Not owned.
    explicit NamedMutex(std::string name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // True when another open handle already named this mutex at the time it was opened.
    bool AlreadyExisted() const { return m_alreadyExisted; }
    const std::string& Name() const { return m_name; }

    // The lock is recursive and belongs to the thread that takes it.
    void lock();
    bool try_lock();
    void unlock();

    // Number of names that currently have an open handle (tests).
    static size_t ActiveNameCount();

    struct Shared;  // the lock that all handles of one name share

private:
    std::string m_name;
    std::shared_ptr<Shared> m_shared;
    bool m_alreadyExisted = false;
};

// Holds the named mutex of `name` for its whole life: the per-object serialisation that callers
// ask for by name (for example one found file extracted by one thread at a time).
class CNamedMutexLock {
public:
    explicit CNamedMutexLock(const std::string& name) : m_mutex(name) { m_mutex.lock(); }
    ~CNamedMutexLock() { m_mutex.unlock(); }
    CNamedMutexLock(const CNamedMutexLock&) = delete;
    CNamedMutexLock& operator=(const CNamedMutexLock&) = delete;

    static size_t ActiveNameCount() { return NamedMutex::ActiveNameCount(); }

private:
    NamedMutex m_mutex;
};
