/*
 * Sets which files get a thumbnail and at what size, and keeps the waiting requests in a bounded
 * deque under its own mutex, from which Snapshot hands out a copy that can be walked freely.
 */
#include "ui/controls/ThumbnailQueue.h"

#include <algorithm>

QSize ThumbnailSize(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    if (width < kThumbnailExtent && height < kThumbnailExtent) return {width, height};
    const i64 m = std::max(width, height);
    // The product is formed in 64 bits, as a large side times 80 can overflow an int. A 1000 x 5
    // picture gives 80 x 1: its height comes to 0 and is raised to 1.
    const int w = static_cast<int>(std::max<i64>(1, static_cast<i64>(width) * kThumbnailExtent / m));
    const int h = static_cast<int>(std::max<i64>(1, static_cast<i64>(height) * kThumbnailExtent / m));
    return {w, h};
}

bool ThumbnailFileAllowed(u64 size, u16 attributes) {
    return size <= kMaxThumbnailFileSize && (attributes & 0x40) == 0;
}

void ThumbnailRequests::Queue(int first, int last, const std::function<bool(int)>& hasEntry) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = first; i <= last; ++i) {
        if (hasEntry && hasEntry(i)) continue;
        if (std::find(m_requests.begin(), m_requests.end(), i) != m_requests.end()) continue;
        // Queueing 3 to 5 leaves 5, 4, 3, so 5 is taken first.
        m_requests.push_front(i);
        if (m_requests.size() > static_cast<size_t>(kMaxThumbnailRequests)) m_requests.pop_back();
    }
}

bool ThumbnailRequests::TakeFront(int* index) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_requests.empty()) return false;
    *index = m_requests.front();
    m_requests.pop_front();
    return true;
}

void ThumbnailRequests::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_requests.clear();
}

std::deque<int> ThumbnailRequests::Snapshot() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}
