// Mutexes known by name inside this process.
//
// Windows programs serialise work on one object across threads with a named mutex. Here the
// names only ever meet inside one process (a name made from an object's address means nothing to
// another process), so a registry of reference-counted mutexes stands in: the first holder of a
// name creates its entry, the last one to leave removes it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

class CNamedMutexLock {
public:
    // Waits, without a time-out, until no other holder of `name` is inside.
    explicit CNamedMutexLock(const std::string& name);
    ~CNamedMutexLock();
    CNamedMutexLock(const CNamedMutexLock&) = delete;
    CNamedMutexLock& operator=(const CNamedMutexLock&) = delete;

    // Number of names that currently have holders or waiters (tests).
    static size_t ActiveNameCount();

private:
    struct Entry;
    std::string m_name;
    Entry* m_entry;
};
