#include "filesystems/RecoveryWriter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "filesystems/EfsRawStream.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/Lznt1.h"
#include "filesystems/ntfs/NtfsAttributeReader.h"
#include "platform/Log.h"
#include "platform/NamedMutex.h"
#include "platform/RecoveredFiles.h"
#include "platform/WorkerEntry.h"
#include "storage/StorageDevice.h"

namespace {

constexpr u32 kPieceSectors = 128;                 // 64 KiB per read
constexpr size_t kPieceBytes = kPieceSectors * kSectorSize;
constexpr u64 kUnitClusters = 16;                  // NTFS compression unit
constexpr u32 kMaxCompressedSectorsPerCluster = 8; // a unit of 16 clusters must fit 64 KiB
// Folders nested deeper than this are not made (their files go to the destination itself): each
// level keeps its folder handle open while the walk is below it.
constexpr int kMaxFolderDepth = 200;

constexpr size_t kStageBytes = 1 << 20;
// Plain copies gather their 64 KiB reads into writes of this size: each write() pays for the
// file system's per-call work (block reservation, size and time updates), so writing the whole
// staging area at once costs less than the cache misses of a buffer this large.
constexpr size_t kWriteBytes = kStageBytes;

// Two 64 KiB halves (compressed units: read data, decoded unit), or one 1 MiB staging area for
// plain copies; allocated once per call.
u8* ReadBuffer(RecoveryContext& ctx) {
    if (ctx.buffer.size() < kStageBytes) ctx.buffer.assign(kStageBytes, 0);
    return ctx.buffer.data();
}
u8* StageBuffer(RecoveryContext& ctx) { return ReadBuffer(ctx); }

// A name from the disk as it goes into the log: a control character there could forge or break
// log lines, so each becomes '?'.
std::string Printable(const char* text) {
    std::string out(text ? text : "");
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

void LogUnreadable(u64 first, u64 count) {
    if (count == 1)
        ReleaseTrace("Unreadable sector %" PRIu64 " written as zeros", first);
    else
        ReleaseTrace("Unreadable sectors %" PRIu64 "-%" PRIu64 " written as zeros", first, first + count - 1);
}

// Unreadable sectors are logged as ranges: one line for a run of neighbours, however many reads
// they took.
void FlushUnreadable(RecoveryContext& ctx) {
    if (ctx.u64BadRangeCount) LogUnreadable(ctx.u64BadRangeFirst, ctx.u64BadRangeCount);
    ctx.u64BadRangeCount = 0;
}

void NoteUnreadable(RecoveryContext& ctx, u64 first, u64 count) {
    ctx.u64UnreadableSectors += count;
    if (ctx.u64BadRangeCount && ctx.u64BadRangeFirst + ctx.u64BadRangeCount == first) {
        ctx.u64BadRangeCount += count;
        return;
    }
    FlushUnreadable(ctx);
    ctx.u64BadRangeFirst = first;
    ctx.u64BadRangeCount = count;
}

// Reads count sectors into buf. When the read fails, every sector is read again on its own, so one
// bad sector costs only its own 512 bytes; the sectors that still fail become zeros and are logged
// by number. Sectors past the end of the device are not tried one by one.
void ReadSectorsKeepingGood(RecoveryContext& ctx, u8* buf, u64 sector, u32 count) {
    if (ctx.pDevice->ReadSectors(buf, sector, count)) {
        FlushUnreadable(ctx);
        return;
    }
    const u64 deviceSectors = ctx.pDevice->GetSectorCount();
    for (u32 i = 0; i < count; ++i) {
        u8* p = buf + static_cast<size_t>(i) * kSectorSize;
        if (deviceSectors > 0 && sector + i >= deviceSectors) {
            std::memset(p, 0, static_cast<size_t>(count - i) * kSectorSize);
            NoteUnreadable(ctx, sector + i, count - i);
            return;
        }
        if (ctx.pDevice->ReadSectors(p, sector + i, 1)) {
            FlushUnreadable(ctx);
            continue;
        }
        std::memset(p, 0, kSectorSize);
        NoteUnreadable(ctx, sector + i, 1);
    }
}

// Reads `sectors` sectors (at most 128) that lie `offset` sectors into the run starting at cluster
// `start`. A start that cannot be on the volume (negative, or past 64-bit sector numbers) leaves
// zeros, like an unreadable sector, and is logged once per file.
void ReadRunSectors(RecoveryContext& ctx, u8* buf, i64 start, u64 offset, u32 sectors) {
    u64 spc = ctx.dwSectorsPerCluster;
    u64 first;
    if (start < 0 || __builtin_mul_overflow(static_cast<u64>(start), spc, &first) ||
        __builtin_add_overflow(first, ctx.u64VolumeStartSector, &first) ||
        __builtin_add_overflow(first, offset, &first) || first > UINT64_MAX - sectors) {
        std::memset(buf, 0, static_cast<size_t>(sectors) * kSectorSize);
        if (!ctx.bRunOutsideLogged)
            ReleaseTrace("Run outside the device (cluster %" PRId64 "), written as zeros", start);
        ctx.bRunOutsideLogged = true;
        ctx.u64UnreadableSectors += sectors;
        return;
    }
    ReadSectorsKeepingGood(ctx, buf, first, sectors);
}

// Where a recovered file's bytes go: straight into the file, or, for an encrypted file whose key
// stream was read, into 64 KiB blocks each behind its block header.
class CFileOutput {
public:
    CFileOutput(RecoveryContext& ctx, int fd) : m_ctx(ctx), m_fd(fd) {}

    bool WriteRaw(const void* data, size_t n) {
        if (WriteExact(m_fd, data, n, &m_error)) return true;
        ReleaseTrace("Failed to write the file, error %d (%s)", m_error, std::strerror(m_error));
        return false;
    }

    // Switches to the block form; the file holds size bytes of the data that follows.
    bool StartEncryptedBlocks(u64 size) {
        u8 header[kEfsDataStreamHeaderSize];
        BuildEfsDataStreamHeader(header);
        m_blocks = true;
        m_validLeft = size;
        m_block.reserve(kEfsBlockDataSize);
        return WriteRaw(header, sizeof header);
    }

    // RECOVER_OK, RECOVER_FAILED or RECOVER_CANCELLED.
    int Write(const u8* data, size_t n) {
        if (!m_blocks) return WriteRaw(data, n) ? RECOVER_OK : RECOVER_FAILED;
        while (n > 0) {
            size_t take = std::min(n, kEfsBlockDataSize - m_block.size());
            m_block.insert(m_block.end(), data, data + take);
            data += take;
            n -= take;
            if (m_block.size() == kEfsBlockDataSize) {
                int code = EmitBlock();
                if (code != RECOVER_OK) return code;
            }
        }
        return RECOVER_OK;
    }

    // Ends the block form with the first block shorter than 64 KiB (possibly empty).
    int Finish() { return m_blocks ? EmitBlock() : RECOVER_OK; }

private:
    int EmitBlock() {
        u32 bytes = static_cast<u32>(m_block.size());
        u32 valid = static_cast<u32>(std::min<u64>(bytes, m_validLeft));
        m_validLeft -= valid;
        u8 header[kEfsBlockHeaderSize];
        BuildEfsBlockHeader(header, bytes, m_blockNumber++, valid);
        if (!WriteRaw(header, sizeof header) || !WriteRaw(m_block.data(), m_block.size())) return RECOVER_FAILED;
        m_block.clear();
        if (m_ctx.pCallback && m_ctx.pCallback->Poll() == -1) return RECOVER_CANCELLED;
        return RECOVER_OK;
    }

    RecoveryContext& m_ctx;
    int m_fd;
    int m_error = 0;
    bool m_blocks = false;
    u64 m_validLeft = 0;
    u16 m_blockNumber = 0;
    std::vector<u8> m_block;
};

int CountBytes(RecoveryContext& ctx, u64 n) {
    if (ctx.pCallback && n > 0 && ctx.pCallback->AddBytes(n) == -1) return RECOVER_CANCELLED;
    return RECOVER_OK;
}

void LogShortData(u64 written, u64 length) {
    ReleaseTrace("The file's runs end after %" PRIu64 " of %" PRIu64 " bytes", written, length);
}

// Copies the runs until length bytes are written, reading pieces of at most 128 sectors. Holes
// (start -1, and with holeAtZero also start 0) become zeros. Pieces are gathered into 1 MiB writes:
// fewer, larger writes keep the copy close to the speed of a plain file copy.
int CopyPlain(RecoveryContext& ctx, IDataRunList& runs, u64 length, bool holeAtZero, CFileOutput& out) {
    if (length == 0) return RECOVER_OK;
    u8* stage = StageBuffer(ctx);
    size_t staged = 0;
    u64 written = 0;
    auto flush = [&]() -> int {
        if (staged == 0) return RECOVER_OK;
        int code = out.Write(stage, staged);
        if (code != RECOVER_OK) return code;
        u64 n = staged;
        staged = 0;
        return CountBytes(ctx, n);
    };
    for (const DataRun* run = runs.GetFirstRun(); run; run = runs.GetNextRun()) {
        if (run->s64Length <= 0) continue;
        bool hole = run->s64Start == kHoleStart || (holeAtZero && run->s64Start == 0);
        u64 sectors;
        if (__builtin_mul_overflow(static_cast<u64>(run->s64Length), u64{ctx.dwSectorsPerCluster}, &sectors))
            sectors = UINT64_MAX;
        // Never walk further than the whole clusters the file still needs, however long a run
        // claims to be.
        const u64 spc = ctx.dwSectorsPerCluster;
        const u64 neededClusters = ((length - written + kSectorSize - 1) / kSectorSize + spc - 1) / spc;
        sectors = std::min(sectors, neededClusters * spc);
        for (u64 done = 0; done < sectors;) {
            u32 piece = static_cast<u32>(std::min<u64>(kPieceSectors, sectors - done));
            u8* dst = stage + staged;
            if (hole)
                std::memset(dst, 0, static_cast<size_t>(piece) * kSectorSize);
            else
                ReadRunSectors(ctx, dst, run->s64Start, done, piece);
            size_t n = static_cast<size_t>(std::min<u64>(u64{piece} * kSectorSize, length - written));
            staged += n;
            written += n;
            done += piece;
            if (written >= length || staged + kPieceBytes > kWriteBytes) {
                int code = flush();
                if (code != RECOVER_OK) return code;
            }
            if (written >= length) return RECOVER_OK;
        }
    }
    int code = flush();
    if (code != RECOVER_OK) return code;
    LogShortData(written, length);
    return RECOVER_OK;
}

struct UnitPiece {
    i64 start;  // first cluster, or -1 for a hole
    u64 clusters;
};

// Writes one compression unit. A unit whose clusters are all holes is zeros; a full unit that ends
// in a hole is compressed (its data clusters hold LZNT1 chunks); anything else is stored as it is
// (with any holes as zeros). Every unit but the file's last one yields its whole size, so a unit
// that decodes short never moves the data after it.
int WriteUnit(RecoveryContext& ctx, const UnitPiece* pieces, size_t count, bool complete, u64& remaining,
              CFileOutput& out) {
    const size_t clusterBytes = size_t{ctx.dwSectorsPerCluster} * kSectorSize;
    u64 clusters = 0;
    bool hasData = false;
    for (size_t i = 0; i < count; ++i) {
        clusters += pieces[i].clusters;
        if (pieces[i].start != kHoleStart) hasData = true;
    }
    const size_t unitBytes = static_cast<size_t>(clusters) * clusterBytes;
    u8* in = ReadBuffer(ctx);
    u8* unit = in + kPieceBytes;
    if (!hasData) {
        std::memset(unit, 0, unitBytes);
    } else if (complete && pieces[count - 1].start == kHoleStart) {
        size_t inBytes = 0;
        for (size_t i = 0; i < count; ++i) {
            if (pieces[i].start == kHoleStart) continue;
            u32 sectors = static_cast<u32>(pieces[i].clusters * ctx.dwSectorsPerCluster);
            ReadRunSectors(ctx, in + inBytes, pieces[i].start, 0, sectors);
            inBytes += static_cast<size_t>(sectors) * kSectorSize;
        }
        size_t produced;
        if (LoadLE16(in) == 0) {
            // Not compressed after all: the data clusters are the file's bytes.
            produced = std::min(inBytes, unitBytes);
            std::memcpy(unit, in, produced);
        } else {
            produced = DecodeLznt1(in, inBytes, unit, unitBytes);
        }
        std::memset(unit + produced, 0, unitBytes - produced);
    } else {
        size_t at = 0;
        for (size_t i = 0; i < count; ++i) {
            u32 sectors = static_cast<u32>(pieces[i].clusters * ctx.dwSectorsPerCluster);
            if (pieces[i].start == kHoleStart)
                std::memset(unit + at, 0, static_cast<size_t>(sectors) * kSectorSize);
            else
                ReadRunSectors(ctx, unit + at, pieces[i].start, 0, sectors);
            at += static_cast<size_t>(sectors) * kSectorSize;
        }
    }
    size_t n = static_cast<size_t>(std::min<u64>(unitBytes, remaining));
    int code = out.Write(unit, n);
    if (code != RECOVER_OK) return code;
    remaining -= n;
    return CountBytes(ctx, n);
}

// NTFS compression: the runs are cut into units of 16 clusters counted from the file's start.
int CopyCompressed(RecoveryContext& ctx, IDataRunList& runs, u64 size, CFileOutput& out) {
    u64 remaining = size;
    UnitPiece pieces[kUnitClusters];
    size_t count = 0;
    u64 have = 0;
    for (const DataRun* run = runs.GetFirstRun(); run && remaining > 0; run = runs.GetNextRun()) {
        if (ctx.pCallback && ctx.pCallback->Poll() == -1) return RECOVER_CANCELLED;
        if (run->s64Length <= 0) continue;
        u64 left = static_cast<u64>(run->s64Length);
        u64 offset = 0;
        while (left > 0 && remaining > 0) {
            u64 take = std::min(left, kUnitClusters - have);
            i64 start = kHoleStart;
            if (run->s64Start != kHoleStart) {
                // A start that would leave the volume's numbers reads as zeros (a negative start).
                start = run->s64Start < 0 || static_cast<u64>(run->s64Start) > static_cast<u64>(INT64_MAX) - offset
                            ? -2
                            : run->s64Start + static_cast<i64>(offset);
            }
            pieces[count++] = {start, take};
            have += take;
            offset += take;
            left -= take;
            if (have == kUnitClusters) {
                int code = WriteUnit(ctx, pieces, count, true, remaining, out);
                if (code != RECOVER_OK) return code;
                count = 0;
                have = 0;
            }
        }
    }
    if (count > 0 && remaining > 0) {
        int code = WriteUnit(ctx, pieces, count, false, remaining, out);
        if (code != RECOVER_OK) return code;
    }
    if (remaining > 0) LogShortData(size - remaining, size);
    return RECOVER_OK;
}

// Steps before anything is created: -1 to go on, else the result.
int CheckBeforeWriting(RecoveryContext& ctx, CFileNode* node, IFileProperties** props) {
    if (!node) return RECOVER_FAILED;
    if (!node->GetVolumeGeometry(&ctx.u64VolumeStartSector, &ctx.dwSectorsPerCluster) ||
        ctx.dwSectorsPerCluster == 0) {
        ReleaseTrace("Failed to get file system info.");
        return RECOVER_FAILED;
    }
    *props = node->m_pProperties;
    if (!*props) return RECOVER_FAILED;
    if ((*props)->GetAttributes() & FILE_ATTR_DIRECTORY) {
        ReleaseTrace("It is a directory.Not valid!");
        return RECOVER_FAILED;
    }
    if (ctx.pCallback && ctx.pCallback->SetCurrentFile((*props)->GetName()) == -1) return RECOVER_CANCELLED;
    if (((*props)->GetAttributes() & FILE_ATTR_COMPRESSED) &&
        ctx.dwSectorsPerCluster > kMaxCompressedSectorsPerCluster)
        return RECOVER_FAILED;
    return -1;
}

// Writes the node's content, times and attributes through fd and closes it. *complete tells
// whether the file was written whole (a cancel that comes after that keeps the file).
int WriteNodeContent(RecoveryContext& ctx, CFileNode* node, IFileProperties* props, UniqueFd fd,
                     const std::string& shownPath, bool* complete);

int WriteNodeToFile(RecoveryContext& ctx, CFileNode* node, IFileProperties* props, UniqueFd fd,
                    const std::string& shownPath, bool* complete) {
    ctx.bRunOutsideLogged = false;
    int code = WriteNodeContent(ctx, node, props, std::move(fd), shownPath, complete);
    FlushUnreadable(ctx);
    return code;
}

int WriteNodeContent(RecoveryContext& ctx, CFileNode* node, IFileProperties* props, UniqueFd fd,
                     const std::string& shownPath, bool* complete) {
    *complete = false;
    const u16 attributes = props->GetAttributes();
    const u64 size = props->GetSize();
    CFileOutput out(ctx, fd.Get());
    u64 taken = 0;  // bytes counted that are padding, not the file's
    bool rawEncrypted = false;
    int code = RECOVER_OK;

    std::unique_ptr<IDataRunList> runs = props->CreateDataRunList();
    if (props->GetPropertiesType() == PROPERTIES_EXT2 && (attributes & FILE_ATTR_SPARSE)) {
        if (!runs)
            code = size == 0 ? RECOVER_OK : RECOVER_FAILED;
        else
            code = CopyPlain(ctx, *runs, size, true, out);
    } else {
        u64 length = size;
        if (attributes & FILE_ATTR_ENCRYPTED) {
            std::vector<u8> key(kNtfsEfsStreamCapacity, 0);
            u64 keyLength = 0;
            if (ReadNtfsEfsStream(key.data(), node, ctx.pDevice, &keyLength) && keyLength > 0 &&
                keyLength <= kEfsMaxKeyStreamSize) {
                u8 header[kEfsStreamHeaderSize];
                BuildEfsStreamHeader(header, static_cast<u32>(keyLength));
                if (!out.WriteRaw(header, sizeof header) || !out.WriteRaw(key.data(), keyLength) ||
                    !out.StartEncryptedBlocks(size))
                    return RECOVER_FAILED;
                length = EfsRoundedLength(size);
                taken = length - size;
                rawEncrypted = true;
            }
        }
        if (!runs) {
            code = size == 0 ? RECOVER_OK : RECOVER_FAILED;
        } else if (runs->IsResident()) {
            std::vector<u8> data(kNtfsResidentDataCapacity, 0);
            u64 n = 0;
            if (!ReadNtfsAttributeData(ctx.pDevice, node, &n, data.data()) || n > kNtfsResidentDataCapacity) {
                code = RECOVER_FAILED;
            } else {
                code = out.Write(data.data(), static_cast<size_t>(n));
                if (code == RECOVER_OK) code = CountBytes(ctx, n);
            }
        } else if (attributes & FILE_ATTR_COMPRESSED) {
            code = CopyCompressed(ctx, *runs, size, out);
        } else {
            code = CopyPlain(ctx, *runs, length, false, out);
        }
        if (code == RECOVER_OK) code = out.Finish();
    }
    if (code != RECOVER_OK) return code;

    // Times after the last write; FAT and EXT2 sources hold local times.
    const u32 valid = props->GetValidFields();
    const u32 type = props->GetPropertiesType();
    FILETIME access = 0, modified = 0;
    props->GetAccessTime(&access);
    props->GetModificationTime(&modified);
    if (!SetRecoveredFileTimes(fd.Get(), access, (valid & VALID_ACCESS_TIME) != 0, modified,
                               (valid & VALID_MODIFICATION_TIME) != 0,
                               type == PROPERTIES_FAT || type == PROPERTIES_EXT2))
        ReleaseTrace("Failed to set file time");
    // Of the attributes only read-only has a meaning here (hidden is never given back).
    if ((valid & VALID_ATTRIBUTES) && (attributes & FILE_ATTR_READONLY)) SetRecoveredFileReadOnly(fd.Get());
    if (!fd.Reset()) {
        int err = errno;
        ReleaseTrace("Failed to write the file, error %d (%s)", err, std::strerror(err));
        return RECOVER_FAILED;
    }
    *complete = true;
    if (rawEncrypted) {
        ++ctx.dwEncryptedRawFiles;
        LogInfo("Encrypted file written in its raw encrypted form: %s", Printable(shownPath.c_str()).c_str());
    }
    if (!ctx.pCallback) return RECOVER_OK;
    ctx.pCallback->SubtractBytes(static_cast<u32>(taken));
    if (ctx.pCallback->AddFiles(1) == -1) return RECOVER_CANCELLED;
    return RECOVER_OK;
}

// ---- names in the destination ----

bool IsNameRefused(int err) { return err == EINVAL || err == EILSEQ; }
bool IsPathMissing(int err) { return err == ENOENT || err == ENOTDIR; }

// Shorter cuts for file systems whose names are shorter than 255 bytes.
constexpr size_t kNameLimits[] = {kMaxNameComponent, 143, 64};
constexpr NameForm kNameForms[] = {NameForm::Plain, NameForm::WindowsSafe, NameForm::Ascii};

std::string NumberedName(const std::string& name, unsigned n, bool keepExtension, size_t limit) {
    std::string base, ext;
    if (keepExtension)
        SplitNameExtension(name, &base, &ext);
    else
        base = name;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03u", n);
    return FitNameComponent(base, suffix, ext, limit);
}

// Creates a file or a folder under dirFd, numbering the name while it exists. For files the
// numbers run from 000 to 999 ("%s_%03d%s"); folders count on ("%s_%03d").
struct Creator {
    bool folder;
    int Create(int dirFd, const std::string& name, int* err) const {
        return folder ? MakeFolderAt(dirFd, name, err) : CreateNewFileAt(dirFd, name, err);
    }
};

int CreateNumbered(const Creator& creator, int dirFd, const std::string& name, size_t limit, std::string* made,
                   int* err) {
    int fd = creator.Create(dirFd, name, err);
    if (fd >= 0 || *err != EEXIST) {
        if (fd >= 0) *made = name;
        return fd;
    }
    const unsigned last = creator.folder ? 1000000u : 999u;
    for (unsigned n = 0; n <= last; ++n) {
        std::string candidate = NumberedName(name, n, !creator.folder, limit);
        fd = creator.Create(dirFd, candidate, err);
        if (fd >= 0) {
            *made = candidate;
            return fd;
        }
        if (*err != EEXIST) return -1;
    }
    return -1;
}

// The first name that works, in this order of forms: as it is (safe component), with the
// characters other file systems refuse replaced, and plain ASCII; each also cut shorter when the
// file system says it is too long.
int CreateInFolder(const Creator& creator, int dirFd, const std::string& rawName, std::string* made, int* err) {
    for (NameForm form : kNameForms) {
        for (size_t limit : kNameLimits) {
            std::string name = MakeSafeNameComponent(rawName, form, limit);
            int fd = CreateNumbered(creator, dirFd, name, limit, made, err);
            if (fd >= 0) return fd;
            if (*err == ENAMETOOLONG) continue;
            if (IsNameRefused(*err)) break;
            return -1;
        }
    }
    // Refused in every form: a neutral name, numbered, keeping only a plain extension, so that no
    // file is lost because of its name.
    std::string base, ext;
    SplitNameExtension(MakeSafeNameComponent(rawName, NameForm::Ascii, 64), &base, &ext);
    bool plainExtension = std::all_of(ext.begin(), ext.end(), [](char c) {
        return c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (!plainExtension) ext.clear();
    int fd = CreateNumbered(creator, dirFd, "_" + ext, kMaxNameComponent, made, err);
    if (fd >= 0) return fd;
    return CreateNumbered(creator, dirFd, "_", kMaxNameComponent, made, err);
}

// Reserves a new, empty file for a recovered file: in the folder, or in the destination itself
// when the folder is missing. The reserved name is the one the data is then written through.
int MakeUniqueFile(int folderFd, int rootFd, const std::string& rawName, int* usedDir, std::string* made) {
    Creator file{false};
    int err = 0;
    int fd = -1;
    if (folderFd >= 0) {
        fd = CreateInFolder(file, folderFd, rawName, made, &err);
        if (fd >= 0) {
            *usedDir = folderFd;
            return fd;
        }
        if (!IsPathMissing(err) && err != ENAMETOOLONG && err != EEXIST) {
            ReleaseTrace("Error code:%d", err);
            return -1;
        }
    }
    fd = CreateInFolder(file, rootFd, rawName, made, &err);
    if (fd >= 0) {
        *usedDir = rootFd;
        return fd;
    }
    ReleaseTrace("Error code:%d", err);
    return -1;
}

int MakeUniqueFolder(int parentFd, const std::string& rawName, std::string* made, int* err) {
    return CreateInFolder(Creator{true}, parentFd, rawName, made, err);
}

// Writes a file into the name reserved for it, and removes the name again when the file could
// not be written whole.
int RecoverIntoReserved(RecoveryContext& ctx, CFileNode* node, int dirFd, UniqueFd fd, const std::string& name,
                        const std::string& shownPath) {
    IFileProperties* props = nullptr;
    int code = CheckBeforeWriting(ctx, node, &props);
    bool complete = false;
    if (code < 0) code = WriteNodeToFile(ctx, node, props, std::move(fd), shownPath, &complete);
    fd.Reset();
    if (code != RECOVER_OK && !complete) {
        if (::unlinkat(dirFd, name.c_str(), 0) == 0)
            ReleaseTrace("Removed the incomplete file %s", shownPath.c_str());
    }
    return code;
}

int RunFolderWalk(RecoverFolderArgs* args) {
    RecoveryContext ctx;
    ctx.pCallback = args->pCallback;
    ctx.pDevice = args->pDevice;
    CFileNode* top = args->pNode;

    std::string destination = args->strPath;
    int err = 0;
    UniqueFd rootFd;
    if (!destination.empty()) rootFd.Reset(OpenDestinationFolder(destination, &err));

    if (!top || !top->m_pProperties || top->m_pProperties->GetCheckState() == CHECK_NONE) return 0;
    if (!rootFd.Valid()) {
        ReleaseTrace("Error code:%d", err);
        args->nResult = RECOVER_FAILED;
        return 1;
    }
    if (destination.back() != '/') destination += '/';

    std::string topName;
    UniqueFd topFd(MakeUniqueFolder(rootFd.Get(), top->m_pProperties->GetName(), &topName, &err));
    args->strCreatedFolder = topFd.Valid() ? destination + topName : destination;

    struct Frame {
        CFileNode* next;
        UniqueFd dir;  // invalid: the folder could not be made, files go to the destination
        std::string path;
        int depth;
    };
    std::vector<Frame> stack;
    stack.push_back({top->m_pFirstChild, std::move(topFd), args->strCreatedFolder, 1});
    int result = RECOVER_OK;
    while (!stack.empty() && result != RECOVER_CANCELLED) {
        Frame& frame = stack.back();
        CFileNode* child = frame.next;
        if (!child) {
            stack.pop_back();
            continue;
        }
        frame.next = child->m_pNextSibling;
        IFileProperties* props = child->m_pProperties;
        if (!props || props->GetCheckState() == CHECK_NONE) continue;
        const char* name = props->GetName();

        if (props->GetAttributes() & FILE_ATTR_DIRECTORY) {
            UniqueFd sub;
            std::string made;
            if (frame.dir.Valid() && frame.depth < kMaxFolderDepth)
                sub.Reset(MakeUniqueFolder(frame.dir.Get(), name, &made, &err));
            std::string path = sub.Valid() ? frame.path + "/" + made : destination;
            int depth = frame.depth + 1;
            stack.push_back({child->m_pFirstChild, std::move(sub), std::move(path), depth});
            continue;
        }

        int usedDir = -1;
        std::string made;
        UniqueFd fd(MakeUniqueFile(frame.dir.Valid() ? frame.dir.Get() : -1, rootFd.Get(), name, &usedDir, &made));
        if (!fd.Valid()) {
            LogInfo("Failed to recover file: %s", Printable(name).c_str());
            ++args->dwFailedFiles;
            continue;
        }
        std::string shown = (usedDir == rootFd.Get() ? destination : frame.path + "/") + made;
        int code = RecoverIntoReserved(ctx, child, usedDir, std::move(fd), made, shown);
        if (code == RECOVER_CANCELLED) {
            result = RECOVER_CANCELLED;
        } else if (code == RECOVER_FAILED) {
            LogInfo("Failed to recover file: %s", Printable(name).c_str());
            ++args->dwFailedFiles;
        }
    }
    args->nResult = result;
    args->dwEncryptedRawFiles = ctx.dwEncryptedRawFiles;
    if (ctx.dwEncryptedRawFiles > 0)
        LogInfo("%u encrypted files were written in their raw encrypted form", ctx.dwEncryptedRawFiles);
    return 1;
}

// Runs work on a new thread and waits for it, running the pump between waits of 10 ms.
template <typename Args, typename Work>
int RunThreaded(Args* args, Work work) {
    if (!RunOnWorker(work, PumpWhileWaiting(args->pump, std::chrono::milliseconds(10)))) return 0;
    return args->nReturn;
}

}  // namespace

std::string FileMutexName(const CFileNode* node) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%" PRIxPTR, "File", reinterpret_cast<uintptr_t>(node));
    return name;
}

int RecoverFileCore(RecoveryContext& context, CFileNode* node, const char* path) {
    IFileProperties* props = nullptr;
    int code = CheckBeforeWriting(context, node, &props);
    if (code >= 0) return code;
    if (!path || !*path) return RECOVER_FAILED;
    const int flags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::open(path, flags, 0666));
    if (!fd.Valid()) {
        ::unlink(path);
        fd.Reset(::open(path, flags, 0666));
        if (!fd.Valid()) return RECOVER_FAILED;
    }
    bool complete = false;
    code = WriteNodeToFile(context, node, props, std::move(fd), path, &complete);
    if (code != RECOVER_OK && !complete && ::unlink(path) == 0)
        ReleaseTrace("Removed the incomplete file %s", Printable(path).c_str());
    return code;
}

int RecoverFileWithMutex(RecoverFileArgs* args) {
    CNamedMutexLock lock(FileMutexName(args->pNode));
    RecoveryContext ctx;
    ctx.pCallback = args->pCallback;
    ctx.pDevice = args->pDevice;
    int code;
    try {
        code = RecoverFileCore(ctx, args->pNode, args->strPath.c_str());
    } catch (const std::bad_alloc&) {
        ReleaseTrace("Out of memory while writing %s", Printable(args->strPath.c_str()).c_str());
        ::unlink(args->strPath.c_str());
        code = RECOVER_FAILED;
    }
    args->nResult = code;
    args->dwEncryptedRawFiles = ctx.dwEncryptedRawFiles;
    if (code == RECOVER_FAILED) LogInfo("Failed to recover file :%s", Printable(args->strPath.c_str()).c_str());
    return code == RECOVER_OK ? 1 : 0;
}

int RecoverFile(IFileRecoverCallback* callback, IStorageDevice* device, CFileNode* node, RecoverFileArgs* args,
                const char* path, int threaded) {
    args->pCallback = callback;
    args->pDevice = device;
    args->pNode = node;
    args->strPath = path ? path : "";
    if (!threaded) {
        args->nReturn = RecoverFileWithMutex(args);
        return args->nReturn;
    }
    return RunThreaded(args, [args] { args->nReturn = RecoverFileWithMutex(args); });
}

int RecoverFolder(IFileRecoverCallback* callback, IStorageDevice* device, CFileNode* folderNode,
                  RecoverFolderArgs* args, const char* destination, std::string* createdFolder) {
    args->pCallback = callback;
    args->pDevice = device;
    args->pNode = folderNode;
    args->strPath = destination ? destination : "";
    args->nResult = RECOVER_OK;
    int ret = RunThreaded(args, [args] {
        try {
            args->nReturn = RunFolderWalk(args);
        } catch (const std::bad_alloc&) {
            ReleaseTrace("Out of memory while recovering into %s", Printable(args->strPath.c_str()).c_str());
            args->nResult = RECOVER_FAILED;
            args->nReturn = 1;
        }
    });
    if (createdFolder) *createdFolder = args->strCreatedFolder;
    return ret;
}
