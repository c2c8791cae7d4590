/*
 * Builds the lists of carving analysers from type ids and gives those analysers buffered access to
 * a candidate file's bytes. Ids lead through the type table to class names and from there to
 * makers, and the list that receives the objects owns them. While measuring a file, an analyser
 * reads through a RawSectorWindow, which loads part of a buffer shared by the thread and extends
 * it on demand. Failed reads are reported to the active RingOverrunWatch objects, which lets the
 * search tell a file that outruns the ring from one that is merely damaged. FindEndMarker is a
 * ready-made length search on top of the window.
 */
#include "scan/carving/RawFileAnalyser.h"

#include <cstring>
#include <memory>

#include "filesystems/ScanOptions.h"
#include "platform/Log.h"
#include "scan/carving/CustomFileAnalyser.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"
#include "storage/BufferStorageDevice.h"
#include "storage/StorageDevice.h"

// ---- Type table -----------------------------------------------------------------------------

const char* GetRawTypeName(u32 typeId) {
    // Row 0 is readable too, so the table needs kBuiltInRawTypeCount + 1 rows. User ids from 1000
    // up give the empty string.
    return typeId <= kBuiltInRawTypeCount ? kRawTypeRows[typeId].name : "";
}

const char* GetRawTypeDescription(u32 typeId) {
    return typeId <= kBuiltInRawTypeCount ? kRawTypeRows[typeId].description : "";
}

// ---- List and factory -----------------------------------------------------------------------

void RawFileAnalyserList::Clear() {
    // Pointers taken from Items() die here, which is why BeginSearch builds its dispatch table
    // again right after rebuilding the list.
    for (IRawFileAnalyser* analyser : m_items) delete analyser;
    m_items.clear();
}

IRawFileAnalyser* RawFileAnalyserList::FindByOwnTypeId(u32 analyserTypeId) const {
    for (IRawFileAnalyser* analyser : m_items) {
        // Only the analyser's id is cut to 16 bits. The default 0xFFFFFFFF is thus found as
        // 0xFFFF, while an argument above 0xFFFF matches nothing.
        if ((analyser->GetOwnTypeId() & 0xFFFF) == analyserTypeId) return analyser;
    }
    return nullptr;
}

void CreateAllRawFileAnalysers(RawFileAnalyserList& list) {
    for (size_t i = 0; i < kRawAnalyserClassCount; ++i) list.Append(kRawAnalyserClasses[i].make());
}

RawFileAnalyserList& GetRawFileAnalyserList() {
    static RawFileAnalyserList list;
    // The initialiser of a local static runs once, even when threads arrive together, so the list
    // is filled a single time. Later changes to the list are not locked.
    static const bool made = [] {
        CreateAllRawFileAnalysers(list);
        // Making it reads the user's signature scripts.
        list.Append(new CustomFileAnalyser);
        return true;
    }();
    (void)made;
    return list;
}

void CreateRawFileAnalysersForType(i32 typeId, RawFileAnalyserList& list) {
    // Ids outside the built-in range belong to user signatures.
    if (typeId < 1 || typeId > static_cast<i32>(kBuiltInRawTypeCount)) {
        list.Append(new CustomFileAnalyser);
        return;
    }
    const RawTypeRow& row = kRawTypeRows[typeId];
    // The whole fixed-size array is passed; its unused null entries are skipped by the callee.
    AppendNamedRawFileAnalysers(typeId, row.analysers, sizeof(row.analysers) / sizeof(row.analysers[0]), list);
}

void AppendNamedRawFileAnalysers(i32 typeId, const char* const* classNames, size_t count, RawFileAnalyserList& list) {
    for (size_t i = 0; i < count; ++i) {
        const char* className = classNames[i];
        if (className == nullptr) continue;
        IRawFileAnalyser* analyser = MakeRawFileAnalyser(className);
        if (analyser == nullptr) {
            ReleaseTrace("carving type %d names the analyser %s, which this build lacks", typeId, className);
            continue;
        }
        list.Append(analyser);
    }
}

IRawFileAnalyser* MakeRawFileAnalyser(const char* className) {
    for (size_t i = 0; i < kRawAnalyserClassCount; ++i) {
        if (std::strcmp(kRawAnalyserClasses[i].className, className) == 0) return kRawAnalyserClasses[i].make();
    }
    return nullptr;
}

void RebuildRawFileAnalyserList(RawFileAnalyserList& list, const std::vector<i32>& typeIds) {
    list.Clear();
    // Repeated ids are not merged: 1000 and 1001 make two custom analysers. BuildDispatch later
    // keeps the first of each class.
    for (i32 id : typeIds) CreateRawFileAnalysersForType(id, list);
}

// ---- Sector window --------------------------------------------------------------------------

namespace {

// 1025 sectors of 512 bytes, 524,800 in all.
constexpr u64 kWindowBufferBytes = static_cast<u64>(kWindowSectors + 1) * kSectorSize;

struct SharedWindowBuffer {
    std::unique_ptr<u8[]> bytes;
    u64 valid = 0;       // bytes of the buffer that hold the loaded window's data
    bool complete = false;  // the whole window the device has is loaded
    u64 generation = 0;  // bumped at every load, so a window notices another one took the buffer
};

// One buffer per thread, so windows on different threads cannot overwrite each other's bytes.
thread_local SharedWindowBuffer t_window;
thread_local RingOverrunWatch* t_watch = nullptr;

}  // namespace

u64 DeviceEndSector(IStorageDevice* device) {
    if (device == nullptr) return 0;
    // The ring's sector numbers need not start at 0: a first sector of 5000 and a count of 20000
    // give 25000.
    if (auto* ring = dynamic_cast<CBufferStorageDevice*>(device)) {
        return ring->GetFirstSector() + ring->GetSectorCount();
    }
    return device->GetSectorCount();
}

// Watches form a stack through m_pPrevious, so they must end in reverse order of creation and on
// the thread that made them.
RingOverrunWatch::RingOverrunWatch(IStorageDevice* ring) : m_pRing(ring), m_pPrevious(t_watch) { t_watch = this; }

RingOverrunWatch::~RingOverrunWatch() { t_watch = m_pPrevious; }

void RingOverrunWatch::NoteFailedRead(IStorageDevice* device, u64 firstSector, u64 count) {
    for (RingOverrunWatch* watch = t_watch; watch != nullptr; watch = watch->m_pPrevious) {
        if (watch->m_pRing != device) continue;
        const u64 end = DeviceEndSector(device);
        // A read that fails wholly inside the ring is not an overrun and leaves the flag alone.
        if (firstSector + count > end) watch->m_bOverran = true;
    }
}

BOOL ReadFileSectors(IStorageDevice* device, void* buffer, u64 firstSector, u64 count) {
    if (device == nullptr) return FALSE;
    if (device->ReadSectors(buffer, firstSector, count)) return TRUE;
    RingOverrunWatch::NoteFailedRead(device, firstSector, count);
    return FALSE;
}

constexpr u64 kFirstPartSectors = 16;

bool RawSectorWindow::Load(i64 index, u64 sectors) {
    SharedWindowBuffer& shared = t_window;
    if (!shared.bytes) shared.bytes.reset(new u8[kWindowBufferBytes]);
    // Bumped before anything can fail, because the buffer's old contents are given up from here
    // on. The first load gets 1, which leaves 0 free to mean that a window holds no data.
    ++shared.generation;
    shared.valid = 0;
    shared.complete = false;
    m_u64Generation = 0;
    u64 first = 0;
    if (__builtin_add_overflow(m_u64BaseSector, static_cast<u64>(index) * kWindowSectors, &first)) return false;
    if (m_pDevice == nullptr) return false;
    // Only sectors the device has are asked for: devices may cut a read at their end and still
    // call it a success, which would leave an earlier window's bytes in the rest of the buffer.
    const u64 end = DeviceEndSector(m_pDevice);
    const u64 remaining = end > first ? end - first : 0;
    const u64 whole = remaining < kWindowSectors + 1 ? remaining : kWindowSectors + 1;
    const u64 wanted = sectors < whole ? sectors : whole;
    if (wanted == 0 || !m_pDevice->ReadSectors(shared.bytes.get(), first, wanted)) {
        // Reports the full window's span, even if fewer sectors were asked for, so a failed load
        // near the ring's end counts as an overrun.
        RingOverrunWatch::NoteFailedRead(m_pDevice, first, kWindowSectors + 1);
        return false;
    }
    shared.valid = wanted * kSectorSize;
    shared.complete = wanted == whole;
    m_s64Index = index;
    m_u64Generation = shared.generation;
    return true;
}

bool RawSectorWindow::Extend() {
    SharedWindowBuffer& shared = t_window;
    if (shared.complete) return false;
    const u64 first = m_u64BaseSector + static_cast<u64>(m_s64Index) * kWindowSectors;
    const u64 end = DeviceEndSector(m_pDevice);
    const u64 remaining = end > first ? end - first : 0;
    const u64 whole = remaining < kWindowSectors + 1 ? remaining : kWindowSectors + 1;
    const u64 have = shared.valid / kSectorSize;
    // Set before the read, so a failed extension is not tried again at each lookup; the part
    // already loaded stays usable.
    shared.complete = true;
    if (whole <= have) return false;
    // Appends behind the valid bytes and keeps the generation, so earlier pointers into this
    // window still hold. After a first part of 16 sectors, a full window reads 1009 more at byte
    // 8192.
    if (!m_pDevice->ReadSectors(shared.bytes.get() + shared.valid, first + have, whole - have)) {
        RingOverrunWatch::NoteFailedRead(m_pDevice, first + have, whole - have);
        return false;
    }
    shared.valid = whole * kSectorSize;
    return true;
}

const u8* RawSectorWindow::LookupSpan(u64 offset, u64* available, u32 need) {
    // The shift must match kWindowBytes, which is 2 to the power 19. Offset 600,000 gives window 1
    // and byte 75,712 within it.
    const i64 index = static_cast<i64>(offset >> 19);
    const u64 inWindow = offset & (kWindowBytes - 1);
    if (index != m_s64Index || m_u64Generation != t_window.generation || m_u64Generation == 0) {
        // Sectors needed to cover the request, rounded up: byte 8190 with need 8 reaches sector
        // 17, past the first part, so the whole window is read at once.
        const u64 reach = (inWindow + need + kSectorSize - 1) / kSectorSize;
        if (!Load(index, reach > kFirstPartSectors ? kWindowSectors + 1 : kFirstPartSectors)) return nullptr;
    }
    if (inWindow + need > t_window.valid) Extend();
    if (inWindow >= t_window.valid) {
        // A short last window: the bytes past what was read belong to no window of this file.
        RingOverrunWatch::NoteFailedRead(m_pDevice, m_u64BaseSector + static_cast<u64>(index) * kWindowSectors + inWindow / kSectorSize, 1);
        return nullptr;
    }
    *available = t_window.valid - inWindow;
    return t_window.bytes.get() + inWindow;
}

const u8* RawSectorWindow::Lookup(u64 offset, u32 need) {
    // Only one sector lies behind the window, so 512 bytes is the most that can be promised from
    // its last byte.
    if (need > kSectorSize) need = kSectorSize;
    u64 available = 0;
    const u8* p = LookupSpan(offset, &available, need);
    if (p == nullptr) return nullptr;
    if (need > available) {
        RingOverrunWatch::NoteFailedRead(m_pDevice, m_u64BaseSector + (offset + available) / kSectorSize, 1);
        return nullptr;
    }
    return p;
}

// ---- End marker -----------------------------------------------------------------------------

u64 MaxCarvedSize() { return GetScanOptions().m_raw.m_u64MaxRawFileSize; }

namespace {
// Bytes outside a to z pass unchanged and no locale is involved, so binary markers compare
// exactly.
inline u8 FoldAscii(u8 c) { return c >= 'a' && c <= 'z' ? static_cast<u8>(c - 32) : c; }
}  // namespace

bool EqualNoCase(const u8* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (FoldAscii(a[i]) != FoldAscii(static_cast<u8>(b[i]))) return false;
    }
    return true;
}

int FindEndMarker(CRawFileInfo* record, IStorageDevice* device, const EndMarker& marker) {
    if (record == nullptr || marker.length == 0 || marker.length > sizeof(marker.bytes)) return 0;
    RawSectorWindow window(device, record->m_u64StartSector);
    const u64 limit = marker.limit != 0 ? marker.limit : MaxCarvedSize();
    const u8 first = FoldAscii(marker.bytes[0]);
    const char* text = reinterpret_cast<const char*>(marker.bytes);
    u64 position = 0;
    while (position <= limit) {
        u64 available = 0;
        const u8* p = window.LookupSpan(position, &available);
        if (p == nullptr) return 0;
        const u64 toWindowEnd = kWindowBytes - (position & (kWindowBytes - 1));
        u64 n = toWindowEnd < available ? toWindowEnd : available;
        // Stopping at the window's end keeps position + k in the current window. Otherwise the
        // lookup below could load the next window over the bytes p points to.
        if (n > limit - position + 1) n = limit - position + 1;
        for (u64 k = 0; k < n; ++k) {
            if (FoldAscii(p[k]) != first) continue;
            // A marker that runs past the bytes loaded so far: the lookup reads on (the bytes
            // before stay where they are).
            const u8* at = k + marker.length <= available ? p + k : window.Lookup(position + k, marker.length);
            if (at != nullptr && EqualNoCase(at, text, marker.length)) {
                record->m_u64Length = position + k + marker.length;
                return 1;
            }
        }
        position += n;
    }
    // The limit bounds where a marker may start, not where it ends: with limit 99, a 3-byte marker
    // at 99 gives 102, and no marker gives 100.
    record->m_u64Length = limit + 1;
    return 1;
}
