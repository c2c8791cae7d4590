#include "platform/NamedMutex.h"

#include <map>

struct CNamedMutexLock::Entry {
    std::mutex mutex;
    size_t users = 0;
};

namespace {

std::mutex g_registryMutex;

std::map<std::string, void*>& Registry() {
    static std::map<std::string, void*> registry;
    return registry;
}

}  // namespace

CNamedMutexLock::CNamedMutexLock(const std::string& name) : m_name(name), m_entry(nullptr) {
    {
        std::lock_guard<std::mutex> guard(g_registryMutex);
        auto& registry = Registry();
        auto it = registry.find(name);
        if (it == registry.end()) it = registry.emplace(name, new Entry).first;
        m_entry = static_cast<Entry*>(it->second);
        ++m_entry->users;
    }
    m_entry->mutex.lock();
}

CNamedMutexLock::~CNamedMutexLock() {
    m_entry->mutex.unlock();
    std::lock_guard<std::mutex> guard(g_registryMutex);
    if (--m_entry->users == 0) {
        Registry().erase(m_name);
        delete m_entry;
    }
}

size_t CNamedMutexLock::ActiveNameCount() {
    std::lock_guard<std::mutex> guard(g_registryMutex);
    return Registry().size();
}
