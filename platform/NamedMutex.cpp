#include "platform/NamedMutex.h"

#include <map>
#include <mutex>

struct NamedMutex::Shared {
    std::recursive_mutex lock;
};

namespace {

// The registry keeps only weak references: the name disappears with its last handle.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, std::weak_ptr<NamedMutex::Shared>>& Registry() {
    static std::map<std::string, std::weak_ptr<NamedMutex::Shared>> names;
    return names;
}

}  // namespace

NamedMutex::NamedMutex(std::string name) : m_name(std::move(name)) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto& names = Registry();
    auto it = names.find(m_name);
    if (it != names.end()) {
        if (auto existing = it->second.lock()) {
            m_shared = std::move(existing);
            m_alreadyExisted = true;
            return;
        }
    }
    m_shared = std::make_shared<Shared>();
    names[m_name] = m_shared;
}

NamedMutex::~NamedMutex() {
    // Handles are made and dropped under the registry lock, so an expired entry is truly unused.
    std::lock_guard<std::mutex> guard(RegistryLock());
    m_shared.reset();
    auto& names = Registry();
    auto it = names.find(m_name);
    if (it != names.end() && it->second.expired()) names.erase(it);
}

void NamedMutex::lock() { m_shared->lock.lock(); }

bool NamedMutex::try_lock() { return m_shared->lock.try_lock(); }

void NamedMutex::unlock() { m_shared->lock.unlock(); }

size_t NamedMutex::ActiveNameCount() {
    std::lock_guard<std::mutex> guard(RegistryLock());
    size_t count = 0;
    for (const auto& entry : Registry())
        if (!entry.second.expired()) ++count;
    return count;
}
