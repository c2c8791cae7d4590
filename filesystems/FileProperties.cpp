#include "filesystems/FileProperties.h"

#include <algorithm>

#include "filesystems/TextConvert.h"
#include "state/RSData.h"

namespace {

// A heap copy with its NUL; null for a null text.
NameBuffer CopyName(const char* name, size_t length) {
    if (name == nullptr) return nullptr;
    NameBuffer copy(new char[length + 1]);
    std::memcpy(copy.get(), name, length);
    copy[length] = '\0';
    return copy;
}

// Reads length bytes into a new NUL-terminated buffer; a u16 length bounds it at 64 KiB. The
// caller recounts the length up to the first NUL, so a name never holds one inside.
NameBuffer ReadName(IRSData* stream, u32 length) {
    NameBuffer name(new char[length + 1]);
    if (length != 0) stream->Read(name.get(), length);
    name[length] = '\0';
    return name;
}

// A record's fixed fields are read with one Read into a local buffer and taken from it in the
// order and byte order RSRead gives them; a record cut short inside them is error 5 all the same.
template <typename T>
T Take(const u8*& p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
}

// Size, attributes, three times and the state: the fields after an NTFS, FAT or EXT2 name.
constexpr size_t kLeadingFixed = 8 + 2 + 8 * 3 + 1;

// Takes those fields into the properties; returns what follows them.
template <typename Properties>
const u8* TakeLeadingFields(const u8* p, Properties& props) {
    props.m_u64Size = Take<u64>(p);
    props.m_wAttributes = Take<u16>(p);
    props.m_ftCreation = Take<u64>(p);
    props.m_ftModification = Take<u64>(p);
    props.m_ftAccess = Take<u64>(p);
    props.m_bState = Take<u8>(p);
    return p;
}

void WriteTimes(IRSData* stream, FILETIME c, FILETIME m, FILETIME a) {
    RSWrite<u64>(stream, c);
    RSWrite<u64>(stream, m);
    RSWrite<u64>(stream, a);
}

void WriteFlaggedRuns(IRSData* stream, const PackedDataRuns* runs) {
    if (runs == nullptr) {
        RSWrite<u32>(stream, 0);
        return;
    }
    RSWrite<u32>(stream, 1);
    SavePackedDataRuns(stream, runs);
}

// NTFS and FAT records keep the name the same way: a copy cut to 65,535 bytes at a character
// boundary, and its length; a null name clears both.
void AssignName(NameBuffer& buffer, u16& storedLength, const char* name, size_t length) {
    if (name == nullptr) {
        buffer.reset();
        storedLength = 0;
        return;
    }
    length = Utf8PrefixLength(name, length, 0xFFFF);
    buffer = CopyName(name, length);
    storedLength = static_cast<u16>(length);
}

size_t CutName(const char* name, size_t limit) {
    return Utf8PrefixLength(name, std::strlen(name), limit);
}

}  // namespace

// ---- NTFS and FAT ----

std::unique_ptr<IDataRunList> CVolumeFileProperties::CreateDataRunList() const {
    return CreateDataRunListFromPacked(m_pPackedRuns.get());
}

void CVolumeFileProperties::SetName(const char* name, size_t length) {
    AssignName(m_pszName, m_wNameLength, name, length);
}

void CVolumeFileProperties::WriteLeadingFields(IRSData* stream) const {
    RSWrite<u16>(stream, m_wNameLength);
    if (m_wNameLength != 0) stream->Write(m_pszName.get(), m_wNameLength);
    RSWrite<u64>(stream, m_u64Size);
    RSWrite<u16>(stream, m_wAttributes);
    WriteTimes(stream, m_ftCreation, m_ftModification, m_ftAccess);
    RSWrite<u8>(stream, m_bState);
}

// Reads the name and the fixed fields after it, and then extra more bytes (at most 16) into
// fixed, which holds kLeadingFixed + extra, for the caller to take: one Read after the name's
// length unless the name is long.
const u8* CVolumeFileProperties::ReadLeadingFields(IRSData* stream, u8* fixed, size_t extra) {
    const u32 length = RSRead<u16>(stream);
    extra = std::min<size_t>(extra, 16);
    const size_t fixedLength = kLeadingFixed + extra;
    const u8* p = fixed;
    constexpr u32 kShortName = 256;
    if (length <= kShortName) {
        u8 bytes[kShortName + kLeadingFixed + 16];
        stream->Read(bytes, static_cast<u32>(length + fixedLength));
        const size_t kept = strnlen(reinterpret_cast<const char*>(bytes), length);
        m_pszName = CopyName(reinterpret_cast<const char*>(bytes), kept);
        std::memcpy(fixed, bytes + length, fixedLength);
    } else {
        m_pszName = ReadName(stream, length);
        stream->Read(fixed, static_cast<u32>(fixedLength));
    }
    m_wNameLength = static_cast<u16>(std::strlen(m_pszName.get()));
    return TakeLeadingFields(p, *this);
}

// ---- NTFS ----

int CNTFSFileProperties::SetMark(int value) {
    int old = m_bMark;
    m_bMark = static_cast<u8>(value);
    return old;
}

int CNTFSFileProperties::Save(IRSData* stream) const {
    WriteLeadingFields(stream);
    RSWrite<u64>(stream, m_u64RecordSector);
    WriteFlaggedRuns(stream, m_pPackedRuns.get());
    u64 k = m_pExtensionRecords ? m_pExtensionRecords->size() : 0;
    RSWrite<u64>(stream, k);
    for (u64 i = 0; i < k; ++i) {
        RSWrite<i64>(stream, (*m_pExtensionRecords)[i].s64RecordSector);
        RSWrite<i64>(stream, (*m_pExtensionRecords)[i].s64MftReference);
    }
    return 1;
}

int CNTFSFileProperties::Load(IRSData* stream) {
    u8 fixed[kLeadingFixed + 8 + 4];
    const u8* p = ReadLeadingFields(stream, fixed, 8 + 4);
    m_u64RecordSector = Take<u64>(p);
    m_pPackedRuns = Take<u32>(p) == 0 ? nullptr : PackedDataRunsPtr(ReadPackedDataRuns(stream));
    u64 k = RSRead<u64>(stream);
    m_pExtensionRecords.reset();
    if (k != 0) {
        // Never reserve by the stored count: each record is read before it is kept.
        auto records = std::make_unique<std::vector<ExtensionRecordRef>>();
        for (u64 i = 0; i < k; ++i) {
            ExtensionRecordRef ref;
            ref.s64RecordSector = RSRead<i64>(stream);
            ref.s64MftReference = RSRead<i64>(stream);
            records->push_back(ref);
        }
        m_pExtensionRecords = std::move(records);
    }
    m_bCheckState = 0;
    m_bMark = 0;
    return 1;
}

// ---- FAT ----

int CFATFileProperties::SetMark(int value) {
    m_bMark = static_cast<u8>(value);
    return 1;
}

int CFATFileProperties::Save(IRSData* stream) const {
    WriteLeadingFields(stream);
    RSWrite<u32>(stream, m_dwFirstCluster);
    RSWrite<u32>(stream, m_dwParentCluster);
    WriteFlaggedRuns(stream, m_pPackedRuns.get());
    return 1;
}

int CFATFileProperties::Load(IRSData* stream) {
    u8 fixed[kLeadingFixed + 4 + 4 + 4];
    const u8* p = ReadLeadingFields(stream, fixed, 4 + 4 + 4);
    m_dwFirstCluster = Take<u32>(p);
    m_dwParentCluster = Take<u32>(p);
    m_pPackedRuns = Take<u32>(p) == 0 ? nullptr : PackedDataRunsPtr(ReadPackedDataRuns(stream));
    m_bCheckState = 0;
    m_bMark = 0;
    return 1;
}

// ---- RAW ----

std::unique_ptr<IDataRunList> CRAWFileProperties::CreateDataRunList() const {
    return CreateDataRunListFromPacked(m_pPackedRuns.get());
}

int CRAWFileProperties::SetMark(int value) {
    m_bMark = static_cast<u8>(value);
    return 1;
}

int CRAWFileProperties::Save(IRSData* stream) const {
    // The length counts the NUL, which is written with the name.
    RSWrite<u8>(stream, m_bNameLength);
    if (m_bNameLength != 0) {
        u8 buffer[256] = {};
        if (m_pszName) std::memcpy(buffer, m_pszName.get(), strnlen(m_pszName.get(), m_bNameLength - 1u));
        stream->Write(buffer, m_bNameLength);
    }
    RSWrite<u64>(stream, m_u64Size);
    RSWrite<u16>(stream, m_wAttributes);
    RSWrite<u8>(stream, m_bState);
    SavePackedDataRuns(stream, m_pPackedRuns.get());
    return 1;
}

int CRAWFileProperties::Load(IRSData* stream) {
    u8 stored = RSRead<u8>(stream);
    char buffer[257] = {};
    if (stored != 0) stream->Read(buffer, stored);
    // A stored name always ends: whatever the bytes hold, the name stops at the first NUL and its
    // length is recounted, so a length of 0 or a missing NUL cannot leave an open string.
    size_t length = std::strlen(buffer);
    if (length > 254) length = Utf8PrefixLength(buffer, length, 254);
    m_pszName = CopyName(buffer, length);
    m_bNameLength = static_cast<u8>(length + 1);
    u8 fixed[8 + 2 + 1];
    stream->Read(fixed, sizeof fixed);
    const u8* p = fixed;
    m_u64Size = Take<u64>(p);
    m_wAttributes = Take<u16>(p);
    m_bState = Take<u8>(p);
    m_pPackedRuns.reset(ReadPackedDataRuns(stream));
    m_bCheckState = 0;
    m_bMark = 0;
    return 1;
}

// ---- EXT2 ----

std::unique_ptr<IDataRunList> CExt2FileProperties::CreateDataRunList() const {
    return CreateDataRunListFromPacked(m_pPackedRuns.get());
}

int CExt2FileProperties::SetMark(int value) {
    int old = m_bMark;
    m_bMark = value != 0 ? 1 : 0;
    return old;
}

int CExt2FileProperties::Save(IRSData* stream) const {
    u16 length = static_cast<u16>(Utf8PrefixLength(m_strName.data(), m_strName.size(), 0xFFFF));
    RSWrite<u16>(stream, length);
    if (length != 0) stream->Write(m_strName.data(), length);
    RSWrite<u64>(stream, m_u64Size);
    RSWrite<u16>(stream, m_wAttributes);
    WriteTimes(stream, m_ftCreation, m_ftModification, m_ftAccess);
    RSWrite<u8>(stream, m_bState);
    WriteFlaggedRuns(stream, m_pPackedRuns.get());
    return 1;
}

int CExt2FileProperties::Load(IRSData* stream) {
    const u32 length = RSRead<u16>(stream);
    // The name is read straight into the string and cut at its first NUL; then the fixed fields
    // and the run flag at once.
    m_strName.resize(length);
    if (length != 0) stream->Read(m_strName.data(), length);
    m_strName.resize(strnlen(m_strName.data(), length));
    u8 fixed[kLeadingFixed + 4];
    stream->Read(fixed, sizeof fixed);
    const u8* p = fixed;
    p = TakeLeadingFields(p, *this);
    m_pPackedRuns = Take<u32>(p) == 0 ? nullptr : PackedDataRunsPtr(ReadPackedDataRuns(stream));
    m_bCheckState = 0;
    m_bMark = 0;
    return 1;
}

void CExt2FileProperties::SetChildName(u32 inode, const std::string& name) {
    if (!m_pChildNames) m_pChildNames = std::make_unique<std::unordered_map<u32, std::string>>();
    (*m_pChildNames)[inode] = name;
}

std::string CExt2FileProperties::GetChildName(u32 inode) const {
    if (!m_pChildNames) return std::string();
    auto it = m_pChildNames->find(inode);
    return it == m_pChildNames->end() ? std::string() : it->second;
}

// ---- the plain record ----

int CMyFileProperties::SetMark(int value) {
    int old = static_cast<int>(m_dwMark);
    m_dwMark = static_cast<u32>(value);
    return old;
}

void CMyFileProperties::SetName(const char* name) {
    size_t length = name ? CutName(name, sizeof m_szName - 1) : 0;
    std::memset(m_szName, 0, sizeof m_szName);
    if (length != 0) std::memcpy(m_szName, name, length);
    m_dwNameLength = static_cast<u32>(length);
}

// ---- creation and helpers ----

CNTFSFileProperties* CreateNTFSFileProperties() { return new CNTFSFileProperties(); }
CFATFileProperties* CreateFATFileProperties() { return new CFATFileProperties(); }
CExt2FileProperties* CreateExt2FileProperties() { return new CExt2FileProperties(); }
CRAWFileProperties* CreateRAWFileProperties() { return new CRAWFileProperties(); }
CMyFileProperties* CreateMyFileProperties() { return new CMyFileProperties(); }

void SetPropertiesName(const char* name, IFileProperties* properties) {
    if (properties == nullptr) return;
    size_t length = name ? std::strlen(name) : 0;
    switch (properties->GetPropertiesType()) {
        case PROPERTIES_NTFS: static_cast<CNTFSFileProperties*>(properties)->SetName(name, length); break;
        case PROPERTIES_FAT: static_cast<CFATFileProperties*>(properties)->SetName(name, length); break;
        default: break;
    }
}

void SetFatCreationTime(u16 date, CFATFileProperties* properties, u16 time) {
    if (properties == nullptr) return;
    FILETIME ft = 0;
    if (!DosDateTimeToFileTime(date, time, &ft)) ft = 0;
    properties->m_ftCreation = ft;
}

void SetFatModificationTime(u16 date, CFATFileProperties* properties, u16 time) {
    if (properties == nullptr) return;
    FILETIME ft = 0;
    if (!DosDateTimeToFileTime(date, time, &ft)) ft = 0;
    properties->m_ftModification = ft;
}

void SetRawFileName(const char* name, CRAWFileProperties* properties) {
    if (properties == nullptr) return;
    if (name == nullptr) {
        properties->m_pszName.reset();
        properties->m_bNameLength = 0;
        return;
    }
    size_t length = CutName(name, 254);
    properties->m_pszName = CopyName(name, length);
    properties->m_bNameLength = static_cast<u8>(length + 1);
}

void SetRawFileExtent(i64 startSector, u64 size, CRAWFileProperties* properties) {
    if (properties == nullptr) return;
    properties->m_u64Size = size;
    CRAWDataRunList list;
    u64 sectors = size / kSectorSize + (size % kSectorSize != 0 ? 1 : 0);
    list.AppendRawRun(DataRun{startSector, static_cast<i64>(sectors)});
    properties->m_pPackedRuns.reset(CreatePackedDataRuns(&list));
}

void SetExt2DataRuns(IDataRunList* list, CExt2FileProperties* properties) {
    if (properties != nullptr) properties->m_pPackedRuns.reset(CreatePackedDataRuns(list));
    delete list;
}
