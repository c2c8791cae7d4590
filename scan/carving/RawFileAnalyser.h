// The carving analysers: each recognises one file format by the first sector of a file and finds
// the file's length. The process-wide list holds the analysers of the selected carving types; the
// factory makes them from carving type ids.
#pragma once

#include <bitset>
#include <vector>

#include "platform/Types.h"

class IStorageDevice;
struct CRawFileInfo;

class IRawFileAnalyser {
public:
    IRawFileAnalyser() = default;
    explicit IRawFileAnalyser(u32 ownTypeId) : m_dwOwnTypeId(ownTypeId) {}
    virtual ~IRawFileAnalyser() = default;
    // Sets the record's length in bytes from the file's data on the device; nonzero on success.
    // Callers go by the record's length, not by the result.
    virtual int ComputeLength(CRawFileInfo* record, IStorageDevice* device) { return 1; }
    // Nonzero when the 512 bytes of sector are the first sector of a file of this format; then the
    // record's type id is set and, when the header tells it, the length. Reads only the sector.
    virtual int CheckHeader(const u8* sector, CRawFileInfo* record) = 0;
    // The first bytes a sector can start with to be accepted here (all 256 unless the signature
    // fixes byte 0); lets the search ask only the analysers a sector can concern.
    virtual void GetFirstBytes(std::bitset<256>& out) const { out.set(); }
    // Every type id a record accepted here can be given (by CheckHeader or by ComputeLength).
    virtual void GetTypeIds(std::vector<u32>& out) const { out.push_back(m_dwOwnTypeId); }

    u32 GetOwnTypeId() const { return m_dwOwnTypeId; }

protected:
    u32 m_dwOwnTypeId = 0xFFFFFFFF;
};

// ---- The carving type table -----------------------------------------------------------------

constexpr u32 kRawTypeTableSize = 2000;
constexpr u32 kBuiltInRawTypeCount = 68;
constexpr u32 kFirstUserRawTypeId = 1000;

// The short name (at most 4 characters; also the extension of carved files) and the description
// (the folder name in the carved-file tree) of a type id; "" for an empty row or an id past the
// table.
const char* GetRawTypeName(u32 typeId);
const char* GetRawTypeDescription(u32 typeId);

// ---- The analyser list and the factory ------------------------------------------------------

// Owns its analysers.
class RawFileAnalyserList {
public:
    RawFileAnalyserList() = default;
    ~RawFileAnalyserList() { Clear(); }
    RawFileAnalyserList(const RawFileAnalyserList&) = delete;
    RawFileAnalyserList& operator=(const RawFileAnalyserList&) = delete;

    void Clear();
    void Append(IRawFileAnalyser* analyser) { m_items.push_back(analyser); }
    const std::vector<IRawFileAnalyser*>& Items() const { return m_items; }
    bool Empty() const { return m_items.empty(); }
    // The first analyser whose own type id, taken as 16 bits, equals the id; null when none.
    IRawFileAnalyser* FindByOwnTypeId(u32 analyserTypeId) const;

private:
    std::vector<IRawFileAnalyser*> m_items;
};

// The process-wide list, made on first use holding one analyser of every built-in class and then
// one custom analyser (the user's signature scripts).
RawFileAnalyserList& GetRawFileAnalyserList();
void CreateAllRawFileAnalysers(RawFileAnalyserList& list);
// Deletes every analyser of the list, then appends the analysers of each id in order.
void RebuildRawFileAnalyserList(RawFileAnalyserList& list, const std::vector<i32>& typeIds);
// Appends the analysers made for one type id, in their order; an id outside the built-in ones
// makes one custom analyser. A class name of the type table that no built-in class has is
// reported in the log and makes nothing.
void CreateRawFileAnalysersForType(i32 typeId, RawFileAnalyserList& list);
// The maker of the built-in analyser class of that name; null when none has it.
IRawFileAnalyser* MakeRawFileAnalyser(const char* className);
// Appends one analyser per class name (null names are skipped) in order; a name that no built-in
// class has is reported in the log, with the type id it was asked for, and makes nothing.
void AppendNamedRawFileAnalysers(i32 typeId, const char* const* classNames, size_t count, RawFileAnalyserList& list);

// ---- Reading a file's bytes by offset -------------------------------------------------------

constexpr u32 kWindowSectors = 1024;
constexpr u64 kWindowBytes = static_cast<u64>(kWindowSectors) * kSectorSize;  // 524,288

// A 512 KB window over a file that begins at a base sector. All windows of a thread share one
// buffer of 1025 sectors: the extra sector lets a field of up to 512 bytes that begins in the
// window's last sector be read through the same pointer. A pointer stays valid until the next
// lookup of any window. A window is read in two parts: its first sectors, then the rest when a
// lookup reaches past them, so a walk that gives up in the first sectors of a file (the common
// case on sectors that only look like a header) copies little.
class RawSectorWindow {
public:
    RawSectorWindow(IStorageDevice* device, u64 baseSector) : m_pDevice(device), m_u64BaseSector(baseSector) {}

    // The byte at that offset of the file, with at least need bytes (1..512) readable through the
    // pointer; null when the device cannot give them.
    const u8* Lookup(u64 offset, u32 need = 1);
    // Like Lookup, and *available tells how many bytes from there the loaded buffer holds (at
    // least need when the device has them).
    const u8* LookupSpan(u64 offset, u64* available, u32 need = 1);

    IStorageDevice* GetDevice() const { return m_pDevice; }
    u64 GetBaseSector() const { return m_u64BaseSector; }

private:
    // Reads the first sectors of a window (all of it when sectors is past its end).
    bool Load(i64 index, u64 sectors);
    // Reads the rest of the loaded window; false when there is nothing more or the read fails.
    bool Extend();

    IStorageDevice* m_pDevice;
    u64 m_u64BaseSector;
    i64 m_s64Index = -1;
    u64 m_u64Generation = 0;  // which load of the shared buffer is ours
};

// The sector just past the last one a device can give: its sector count, or for the ring of
// recent scan steps the sector after its newest chunk.
u64 DeviceEndSector(IStorageDevice* device);

// Reads whole sectors of a file for the analysers that read sectors rather than bytes.
BOOL ReadFileSectors(IStorageDevice* device, void* buffer, u64 firstSector, u64 count);

// While one exists on a thread, a read of the given ring that fails because it runs past the
// ring's newest sector is noted: the file continues beyond what memory holds, so a length found
// from the ring alone would cut it short.
class RingOverrunWatch {
public:
    explicit RingOverrunWatch(IStorageDevice* ring);
    ~RingOverrunWatch();
    RingOverrunWatch(const RingOverrunWatch&) = delete;
    RingOverrunWatch& operator=(const RingOverrunWatch&) = delete;
    bool Overran() const { return m_bOverran; }

    // Called by the readers on a failed read of sectors [first, first + count).
    static void NoteFailedRead(IStorageDevice* device, u64 firstSector, u64 count);

private:
    IStorageDevice* m_pRing;
    bool m_bOverran = false;
    RingOverrunWatch* m_pPrevious;
};

// ---- The end-marker scan --------------------------------------------------------------------

struct EndMarker {
    u8 bytes[64] = {};
    u32 length = 0;
    u64 limit = 0;  // bytes; 0 means the scan options' maximum carved size
};

// Sets the record's length to the offset of the first occurrence of the marker (ASCII letters
// compared without case) plus its length; with no occurrence up to the limit, to limit + 1.
// 0 and the length unchanged when a read fails first.
int FindEndMarker(CRawFileInfo* record, IStorageDevice* device, const EndMarker& marker);

// ---- Helpers shared by the analysers --------------------------------------------------------

u64 MaxCarvedSize();
bool EqualNoCase(const u8* a, const char* b, size_t n);
inline u16 LoadBE16(const void* p) {
    const u8* b = static_cast<const u8*>(p);
    return static_cast<u16>((b[0] << 8) | b[1]);
}
// position += step, false (and position unchanged) when the sum does not fit in 64 bits.
inline bool AdvanceChecked(u64& position, u64 step) {
    u64 next = 0;
    if (__builtin_add_overflow(position, step, &next)) return false;
    position = next;
    return true;
}
