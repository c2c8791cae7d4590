/*
 * Turns queued item indexes into small images on one worker thread. Queue records each index with
 * its node and wakes the worker; Run takes one request, Load extracts and decodes without holding
 * the lock, and Store keeps the result and announces it. The generation number ties a result to
 * the items it was made from: Clear raises it, and Store drops what was begun under an older one.
 * A null image is stored too, as the mark of a file that gave none.
 */
#include "ui/controls/ThumbnailLoader.h"

#include <QFile>
#include <QImageReader>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/RecoveryWriter.h"
#include "platform/WorkerEntry.h"
#include "ui/controls/TempPathName.h"

namespace {

// Reports nothing; answers -1 (stop) once the loader has moved to another generation or ends.
class StaleCallback final : public IFileRecoverCallback {
public:
    explicit StaleCallback(std::function<bool()> stale) : m_stale(std::move(stale)) {}
    int Begin(int, u64) override { return Answer(); }
    int AddFiles(int) override { return Answer(); }
    int AddBytes(u64) override { return Answer(); }
    int SubtractBytes(u32) override { return Answer(); }
    int SetCurrentFile(const char*) override { return Answer(); }
    int Poll() override { return Answer(); }

private:
    int Answer() const { return m_stale() ? -1 : 0; }
    std::function<bool()> m_stale;
};

}  // namespace

QImage DecodeThumbnail(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);  // the temporary files all end in .tmp
    reader.setAllocationLimit(static_cast<int>(kThumbnailDecodeLimitMiB));
    // Asks for the dimensions without decoding the picture. A file whose size cannot be told ends
    // here with a null image.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return {};
    const QSize scaled = ThumbnailSize(size.width(), size.height());
    // Set before read(), so a 1600 x 1200 picture comes out of the reader as 80 x 60.
    if (scaled != size) reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.size() != scaled) image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

ThumbnailLoader::ThumbnailLoader(Extractor extractor, QObject* parent) : QObject(parent), m_extract(std::move(extractor)) {
    if (!m_extract) {
        m_extract = [this](CFileNode* node, const std::string& path, IFileRecoverCallback* callback) {
            RecoverFileArgs args;
            args.pCallback = callback;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                // The pointer is copied under the lock and used after it is released, so SetDevice
                // affects the next extraction, not a running one.
                args.pDevice = m_device;
            }
            // A failed extraction leaves a no-image mark until the next Clear, so the device has
            // to be set before items are queued.
            if (args.pDevice == nullptr) return false;
            args.pNode = node;
            args.strPath = path;
            return RecoverFileWithMutex(&args) == 1;
        };
    }
    // Started last, because Run uses the extractor and the other members at once.
    m_thread = std::thread([this] { RunWorkerEntry([this] { Run(); }); });
}

ThumbnailLoader::~ThumbnailLoader() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Changed under the lock, so the worker cannot miss it between testing its condition and
        // going to sleep.
        m_exit = true;
        ++m_generation;  // the extraction in progress stops at its next step
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void ThumbnailLoader::SetDevice(IStorageDevice* device) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_device = device;
}

void ThumbnailLoader::Queue(int first, int last, const std::vector<CFileNode*>& items) {
    if (items.empty()) return;
    // With 20 items a request for -3 to 50 becomes 0 to 19.
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(items.size()) - 1);
    if (first > last) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The lambda reads m_map without locking because m_lock is already held. The queue's own
        // lock is taken inside m_lock, the same order as in Run; the reverse order could deadlock.
        m_requests.Queue(first, last, [this](int i) { return m_map.count(i) != 0; });
        for (int i = first; i <= last; ++i) m_waitingNodes[i] = items[static_cast<size_t>(i)];
        // Forget the nodes of requests that were dropped from the back.
        if (m_waitingNodes.size() > static_cast<size_t>(4 * kMaxThumbnailRequests)) {
            // Indexes dropped or skipped by the queue leave their nodes behind. That is tolerated
            // up to 160 entries, then the map is rebuilt from the 40 or fewer still waiting.
            const std::deque<int> waiting = m_requests.Snapshot();
            std::unordered_map<int, CFileNode*> kept;
            for (int i : waiting) kept[i] = m_waitingNodes[i];
            m_waitingNodes.swap(kept);
        }
    }
    m_wake.notify_one();
}

void ThumbnailLoader::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_generation;
    m_requests.Clear();
    m_waitingNodes.clear();
    // The map and the list are emptied together, since entries hold iterators into the list.
    m_map.clear();
    m_lru.clear();
}

void ThumbnailLoader::Reset() {
    Clear();
    std::unique_lock<std::mutex> lock(m_lock);
    const u64 generation = m_generation;
    // If Clear made the generation 6, a worker busy with 5 is waited for. One busy with 6 holds a
    // node queued after the Clear and does not block.
    m_idle.wait(lock, [&] { return !m_busy || m_busyGeneration >= generation; });
}

ThumbnailLoader::Lookup ThumbnailLoader::Find(int index, QImage* image) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_map.find(index);
    if (found == m_map.end()) return Lookup::None;
    if (found->second.image.isNull()) return Lookup::NoImage;
    // splice moves the list node without invalidating iterators, so the one stored in the entry
    // stays good. No-image entries have no place in the list and returned above.
    m_lru.splice(m_lru.begin(), m_lru, found->second.lru);
    if (image != nullptr) *image = found->second.image;
    return Lookup::Image;
}

int ThumbnailLoader::ImageCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    // Counts images only; EntryCount includes the no-image marks.
    return static_cast<int>(m_lru.size());
}

int ThumbnailLoader::EntryCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_map.size());
}

u64 ThumbnailLoader::Generation() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_generation;
}

void ThumbnailLoader::Run() {
    for (;;) {
        int index = -1;
        CFileNode* node = nullptr;
        u64 generation = 0;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // The test for a waiting request and its removal happen together, under the lock.
            m_wake.wait(lock, [&] {
                if (m_exit) return true;
                // Requests without a node or with an entry by now are discarded, and the search
                // goes on until one is usable or none is left.
                while (m_requests.TakeFront(&index)) {
                    const auto n = m_waitingNodes.find(index);
                    if (n == m_waitingNodes.end() || m_map.count(index) != 0) continue;
                    node = n->second;
                    m_waitingNodes.erase(n);
                    return true;
                }
                return false;
            });
            if (m_exit) return;
            generation = m_generation;
            // Set before the lock is released; otherwise Reset could find the worker idle while it
            // already holds a node.
            m_busy = true;
            m_busyGeneration = generation;
        }
        Load(generation, index, node);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_busy = false;
        }
        m_idle.notify_all();
    }
}

void ThumbnailLoader::Load(u64 generation, int index, CFileNode* node) {
    // Takes m_lock, which is not recursive, so neither this test nor the callback built on it may
    // run with the lock held.
    const auto stale = [this, generation] {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_exit || m_generation != generation;
    };
    QImage image;
    const IFileProperties* p = node != nullptr ? node->m_pProperties : nullptr;
    if (p != nullptr && ThumbnailFileAllowed(p->GetSize(), p->GetAttributes())) {
        CTempPathNameSignle& names = CTempPathNameSignle::GetInstance();
        const QString path = names.MakeTempFileName();
        if (!path.isEmpty()) {
            StaleCallback callback(stale);
            bool written = false;
            // A std::exception from the extractor counts as not written, so the temporary file is
            // still deleted and a result still stored.
            try {
                written = m_extract(node, QFile::encodeName(path).toStdString(), &callback);
            } catch (const std::exception&) {
                written = false;
            }
            if (written && !stale()) image = DecodeThumbnail(path);
            names.DeleteTempFile(path);
        }
    }
    // Reached for refused and failed files as well; their null image keeps them from being tried
    // again in this generation.
    Store(generation, index, node, std::move(image));
}

void ThumbnailLoader::Store(u64 generation, int index, CFileNode* node, QImage image) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_exit || generation != m_generation) return;  // an old folder's thumbnail
        if (m_map.count(index) != 0) return;
        Entry entry;
        entry.node = node;
        entry.image = std::move(image);
        if (!entry.image.isNull()) {
            // The new index goes in front before the limit is tested, so with 401 images the one
            // at the back goes, never the new one.
            m_lru.push_front(index);
            entry.lru = m_lru.begin();
            if (m_lru.size() > static_cast<size_t>(kMaxThumbnailImages)) {
                // The least recently drawn image goes; its entry goes with it, so it is made again
                // when it is shown again. The no-image marks stay.
                m_map.erase(m_lru.back());
                m_lru.pop_back();
            }
        }
        m_map.emplace(index, std::move(entry));
    }
    // Sent after the lock is released, so a directly connected receiver can call Find.
    emit thumbnailReady(index);  // queued to the receivers on the user-interface thread
}
