// The thumbnail requests of a file list and the rules of what gets a thumbnail: the queue keeps
// the newest 40 requests, newest first, and a request is tested for and taken in one step under
// the queue's lock, so a request queued or cleared meanwhile is never lost or taken twice.
#pragma once

#include <QSize>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/Types.h"

constexpr int kMaxThumbnailRequests = 40;
constexpr int kThumbnailExtent = 80;
constexpr u64 kMaxThumbnailFileSize = 0x500000;

// The thumbnail size of a w x h picture: as it is when both are below 80, else scaled so the
// larger side is 80; each side at least 1.
QSize ThumbnailSize(int width, int height);

// Whether a file is extracted for a thumbnail: at most 5 MiB, the size taken unsigned (a damaged
// size of 2^63 or more is a huge file, not a negative one), and not encrypted.
bool ThumbnailFileAllowed(u64 size, u16 attributes);

class ThumbnailRequests {
public:
    // Queues first..last in order, each in front; skips indexes that hasEntry answers true for and
    // indexes already waiting (they keep their place); the oldest go beyond 40.
    void Queue(int first, int last, const std::function<bool(int)>& hasEntry);
    // Takes the newest request; false when none waits.
    bool TakeFront(int* index);
    void Clear();
    std::deque<int> Snapshot() const;

private:
    mutable std::mutex m_lock;
    std::deque<int> m_requests;
};
