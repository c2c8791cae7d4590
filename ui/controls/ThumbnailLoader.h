// The thumbnail loader of a file list: one thread per list that extracts the requested files from
// the source device into temporary files, decodes them off the user-interface thread and keeps the
// small images. The list asks for what it is about to show; the loader posts thumbnailReady, a
// queued signal, and never touches a widget.
//
// Every change of the shown items starts a new generation: requests and images of the old one are
// dropped, an extraction of the old one stops at its next progress call, and Reset returns only
// once no extraction holds a node of the old items, so the caller may free the tree after it.
#pragma once

#include <QImage>
#include <QObject>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Types.h"
#include "ui/controls/ThumbnailQueue.h"

class CFileNode;
class IStorageDevice;
class IFileRecoverCallback;

constexpr int kMaxThumbnailImages = 400;  // images kept; the least recently drawn go first
constexpr qint64 kThumbnailDecodeLimitMiB = 128;

// Decodes a picture file into a thumbnail: the format from the content, the reader's allocation
// limit, a scaled read. A null image when the file is no picture, is damaged or too large.
QImage DecodeThumbnail(const QString& path);

class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // Writes a node's bytes to path, asking callback between steps; true when written.
    using Extractor = std::function<bool(CFileNode* node, const std::string& path, IFileRecoverCallback* callback)>;

    // Without an extractor the node is read from the source device by the recovery writer.
    explicit ThumbnailLoader(Extractor extractor = {}, QObject* parent = nullptr);
    ~ThumbnailLoader() override;  // wakes the thread, stops its extraction at the next step, joins

    void SetDevice(IStorageDevice* device);
    // Queues first..last of items, newest first; indexes with an entry or waiting are skipped.
    void Queue(int first, int last, const std::vector<CFileNode*>& items);
    // Drops every request and thumbnail and starts a new generation, without waiting: what the
    // loader makes of an old node is not stored.
    void Clear();
    // Clear, then waits until no extraction holds an old node (before the tree is freed).
    void Reset();

    enum class Lookup { None, NoImage, Image };
    // The entry of an index; an image found is marked recently used.
    Lookup Find(int index, QImage* image);
    std::deque<int> WaitingRequests() const { return m_requests.Snapshot(); }
    int ImageCount() const;
    int EntryCount() const;
    u64 Generation() const;

signals:
    void thumbnailReady(int index);

private:
    struct Entry {
        CFileNode* node = nullptr;
        QImage image;  // null: tried, could not be made
        std::list<int>::iterator lru;
    };
    void Run();
    void Store(u64 generation, int index, CFileNode* node, QImage image);
    void Load(u64 generation, int index, CFileNode* node);

    Extractor m_extract;
    mutable std::mutex m_lock;  // guards everything below, and the generation's meaning
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    ThumbnailRequests m_requests;
    std::unordered_map<int, CFileNode*> m_waitingNodes;
    std::unordered_map<int, Entry> m_map;
    std::list<int> m_lru;  // indexes with an image, most recently used first
    IStorageDevice* m_device = nullptr;
    u64 m_generation = 0;
    bool m_busy = false;       // an extraction is running
    u64 m_busyGeneration = 0;  // of which generation
    bool m_exit = false;
    std::thread m_thread;
};
