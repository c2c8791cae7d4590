/*
 * Recognises file types that are described by small text scripts. The scripts of a folder are read
 * when the analyser is built: CScriptProcess holds the text and parses its lines, CCustomHeader
 * keeps the resulting name and signature records, and CCustomHeaderManage owns the headers in the
 * order they are tried. CheckHeader compares a sector with the headers until one matches and turns
 * its name into a type id through UserRawTypeNames, a locked table that analysers share unless
 * they are given another. Parsing has to come before matching, because the limits on offset and
 * length are enforced only there.
 */
#include "scan/carving/CustomFileAnalyser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "scan/carving/RawFileInfo.h"

namespace {

// Folds a to z only, whatever the locale; other bytes compare as they are.
inline char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x" or "0X" and 1 to 8 hexadecimal digits.
bool ParseHex(const std::string& text, u32& value) {
    // At most eight digits pass, so the shifts below cannot push a digit out of 32 bits. On
    // failure the caller's value is left untouched.
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    u32 v = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<u32>(d);
    }
    value = v;
    return true;
}

enum class LineKind { kFileInfo, kFileSign, kRemark, kInvalid };

// A line without a colon is invalid, and so is an empty one.
LineKind KindOf(const std::string& line) {
    std::string kind;
    if (!CScriptProcess::GetKind(line, kind)) return LineKind::kInvalid;
    if (SameNoCase(kind, "FILEINFO")) return LineKind::kFileInfo;
    if (SameNoCase(kind, "FILESIGN")) return LineKind::kFileSign;
    if (SameNoCase(kind, "REMARK")) return LineKind::kRemark;
    return LineKind::kInvalid;
}

}  // namespace

// ---- One script's text ----------------------------------------------------------------------

bool CScriptProcess::Open(const std::string& path) {
    Close();
    // Read-only: a script the user may not write is still a script. Without blocking, and only a
    // regular file, so that a FIFO or a device of that name cannot hold the scan up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // One byte more than the limit: a file that fills the buffer is known to be too long without
    // reading the rest of it, and Validate refuses it by its length.
    u8 buffer[kMaxScriptBytes + 1];
    size_t got = 0;
    while (got < sizeof(buffer)) {
        const ssize_t n = ::read(fd, buffer + got, sizeof(buffer) - got);
        // A read may be interrupted or return fewer bytes than asked, so the loop goes on until
        // the end of the file or a full buffer.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    OpenBytes(buffer, got);
    return true;
}

void CScriptProcess::OpenBytes(const u8* data, size_t size) {
    Close();
    // Cut to one above the limit, not to the limit, so that Validate still sees the text as too
    // long.
    if (size > kMaxScriptBytes + 1) size = kMaxScriptBytes + 1;
    m_fileLength = size;
    // The text stops at the first zero byte, but m_fileLength keeps the full size, so bytes after
    // the zero still count towards the limit.
    const u8* zero = size > 0 ? static_cast<const u8*>(std::memchr(data, 0, size)) : nullptr;
    const size_t textLength = zero != nullptr ? static_cast<size_t>(zero - data) : size;
    m_text.assign(reinterpret_cast<const char*>(data), textLength);
    m_bOpen = true;
}

void CScriptProcess::Close() {
    m_text.clear();
    m_fileLength = 0;
    m_bOpen = false;
}

int CScriptProcess::GetLine(u32 index, std::string& line) const {
    if (!m_bOpen) return 0;
    size_t begin = 0;
    for (u32 k = 0; k < index; ++k) {
        const size_t separator = m_text.find("\r\n", begin);
        if (separator == std::string::npos) return 0;
        begin = separator + 2;
    }
    const size_t end = m_text.find("\r\n", begin);
    line = Trim(m_text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    return 1;
}

bool CScriptProcess::GetKind(const std::string& line, std::string& kind) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    kind = Trim(line.substr(0, colon));
    return true;
}

// Takes the first occurrence of the key, in exactly this case, and allows only blanks between it
// and the equals sign. The quotes stay in the result, because the parsers check or strip them. An
// empty result means that the key or its value is absent.
std::string CScriptProcess::GetValue(const std::string& line, const char* key) {
    const size_t at = line.find(key);
    if (at == std::string::npos) return {};
    const size_t afterKey = at + std::strlen(key);
    const size_t equals = line.find('=', afterKey);
    if (equals == std::string::npos) return {};
    for (size_t i = afterKey; i < equals; ++i) {
        if (!IsBlank(line[i])) return {};
    }
    size_t begin = equals + 1;
    while (begin < line.size() && IsBlank(line[begin])) ++begin;
    if (begin >= line.size()) return {};
    if (line[begin] == '"') {
        // A quoted value runs to the last quote of the line; a lone quote is a value of one
        // character.
        const size_t last = line.rfind('"');
        return line.substr(begin, last - begin + 1);
    }
    // An unquoted value ends at the first blank, so a byte list has to be written without spaces:
    // "0x50, 0x4B" yields "0x50,", which ParseSignRecord refuses for its trailing comma.
    size_t end = begin;
    while (end < line.size() && !IsBlank(line[end]) && line[end] != '\n') ++end;
    return line.substr(begin, end - begin);
}

int CScriptProcess::ParseFileInfo(const std::string& line, std::string& name) {
    const std::string value = GetValue(line, "EXTNAME");
    // The name is the value without its first and last characters: a value shorter than three
    // characters leaves nothing (a lone quote would leave less than nothing).
    if (value.size() < 3 || value.size() - 2 > kMaxUserTypeNameChars) return 0;
    // The five characters "abc" with their quotes give ABC.
    std::string upper = value.substr(1, value.size() - 2);
    for (char& c : upper) c = FoldAscii(c);
    name = upper;
    return 1;
}

int CScriptProcess::ParseSignRecord(const std::string& line, SignatureRecord& record) {
    u32 offset = 0;
    // Match adds the offset to the sector pointer without a check of its own, so this bound and
    // those on the length below are what limit its reads.
    if (!ParseHex(GetValue(line, "OFFSET"), offset) || offset > kMaxSignatureOffset) return 0;
    const std::string type = GetValue(line, "TYPE");
    const bool isChar = SameNoCase(type, "CHAR");
    if (!isChar && !SameNoCase(type, "BYTE")) return 0;
    const std::string value = GetValue(line, "VALUE");
    if (value.empty() || value.back() == ',') return 0;

    // Filled apart from the caller's record, which changes only once the whole line has been
    // accepted.
    SignatureRecord parsed;
    parsed.offset = offset;
    if (isChar) {
        // The characters between the first and the last quote: the value is at least two quotes
        // around one character.
        if (value.size() < 3 || value.front() != '"' || value.back() != '"') return 0;
        const size_t length = value.size() - 2;
        if (length > kMaxSignatureLength) return 0;
        std::memcpy(parsed.value, value.data() + 1, length);
        parsed.length = static_cast<u32>(length);
    } else {
        // One item more than there are commas: 0x50,0x4B has one comma and gives the two bytes
        // 0x50 and 0x4B. An empty item between two commas fails in ParseHex.
        const size_t items = static_cast<size_t>(std::count(value.begin(), value.end(), ',')) + 1;
        if (items > kMaxSignatureLength) return 0;
        size_t begin = 0;
        for (size_t i = 0; i < items; ++i) {
            size_t end = value.find(',', begin);
            if (end == std::string::npos) end = value.size();
            const std::string item = value.substr(begin, end - begin);
            const bool last = i + 1 == items;
            u32 byte = 0;
            // The last item may have no more than two digits; earlier ones may carry leading zeros
            // as long as the value fits a byte.
            if (!ParseHex(item, byte) || byte > 255 || (last && item.size() > 4)) return 0;
            parsed.value[i] = static_cast<u8>(byte);
            begin = end + 1;
        }
        parsed.length = static_cast<u32>(items);
    }
    record = parsed;
    return 1;
}

// A single bad line rejects the whole script. An empty text is rejected too, since it still has
// one empty line.
int CScriptProcess::Validate() const {
    if (!m_bOpen || m_fileLength > kMaxScriptBytes) return 0;
    std::string line;
    for (u32 k = 0; GetLine(k, line); ++k) {
        switch (KindOf(line)) {
            case LineKind::kInvalid:
                return 0;
            case LineKind::kFileInfo: {
                std::string name;
                if (!ParseFileInfo(line, name)) return 0;
                break;
            }
            case LineKind::kFileSign: {
                SignatureRecord record;
                if (!ParseSignRecord(line, record)) return 0;
                break;
            }
            case LineKind::kRemark:
                break;
        }
    }
    return 1;
}

int CScriptProcess::ReadFileInfo(std::string& name) const {
    std::string line;
    for (u32 k = 0; GetLine(k, line); ++k) {
        // The first FILEINFO line decides; later ones are checked by Validate but not used here.
        if (KindOf(line) == LineKind::kFileInfo) return ParseFileInfo(line, name);
    }
    return 0;
}

// The caller starts with index 0 and passes the same variable again to go on. A malformed record
// returns 0 just as the end of the text does, so without a prior Validate it would silently cut
// the list short and leave a looser signature.
int CScriptProcess::NextSignRecord(u32& index, SignatureRecord& record) const {
    std::string line;
    while (GetLine(index, line)) {
        ++index;
        if (KindOf(line) == LineKind::kFileSign) return ParseSignRecord(line, record);
    }
    return 0;
}

// ---- One script -----------------------------------------------------------------------------

int CCustomHeader::LoadFrom(const CScriptProcess& script) {
    // Emptied first, so that a failed load leaves a header without records, which matches nothing.
    m_name.clear();
    m_records.clear();
    if (!script.Validate()) return 0;
    // A script that names no extension would take the type id of whichever name comes next to
    // the same empty row: it is not a usable script.
    std::string name;
    if (!script.ReadFileInfo(name)) return 0;
    m_name = name;
    u32 index = 0;
    SignatureRecord record;
    while (script.NextSignRecord(index, record)) m_records.push_back(record);
    return 1;
}

int CCustomHeader::Load(const std::string& path) {
    CScriptProcess script;
    if (!script.Open(path)) return 0;
    return LoadFrom(script);
}

int CCustomHeader::LoadBytes(const u8* data, size_t size) {
    CScriptProcess script;
    script.OpenBytes(data, size);
    return LoadFrom(script);
}

int CCustomHeader::Match(const u8* sector) const {
    // With no records the loop below would accept every sector.
    if (m_records.empty()) return 0;
    for (const SignatureRecord& r : m_records) {
        // All records must agree. The sector has to be readable up to the largest offset plus
        // length that the parser admits.
        if (std::memcmp(sector + r.offset, r.value, r.length) != 0) return 0;
    }
    return 1;
}

// ---- The scripts of a folder ----------------------------------------------------------------

void CCustomHeaderManage::Clear() {
    // The list owns its headers through plain pointers, so they are deleted before it is emptied.
    for (CCustomHeader* header : m_headers) delete header;
    m_headers.clear();
}

// Replaces whatever was loaded before, headers from AddBytes included. The result tells whether
// any name with the extension was found, not whether a script was usable.
bool CCustomHeaderManage::LoadFolder(const std::string& folder) {
    Clear();
    std::vector<std::string> names;
    std::error_code ec;
    // The error code keeps a missing or unreadable folder from throwing; the loop ends with the
    // names gathered so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= 4 && SameNoCase(name.substr(name.size() - 4), ".fhs")) names.push_back(name);
    }
    // The directory lists its names in no useful order; the scripts are taken in the order of
    // their names, so that the first match is the same on every machine.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const char x = FoldAscii(a[i]), y = FoldAscii(b[i]);
            // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is
            // signed.
            if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
        if (a.size() != b.size()) return a.size() < b.size();
        // Names that differ only in case still get a fixed order: A.fhs comes before a.fhs.
        return a < b;
    });
    for (const std::string& name : names) {
        auto* header = new CCustomHeader;
        // An unusable script is dropped and the others are still loaded.
        if (header->Load((std::filesystem::path(folder) / name).string()))
            m_headers.push_back(header);
        else
            delete header;
    }
    return !names.empty();
}

bool CCustomHeaderManage::AddBytes(const u8* data, size_t size) {
    auto* header = new CCustomHeader;
    if (!header->LoadBytes(data, size)) {
        delete header;
        return false;
    }
    m_headers.push_back(header);
    return true;
}

int CCustomHeaderManage::Match(const u8* sector, std::string& name) const {
    // The first header that matches wins, so the order of the list settles overlaps between
    // scripts.
    for (const CCustomHeader* header : m_headers) {
        if (header->Match(sector)) {
            name = header->Name();
            return 1;
        }
    }
    return 0;
}

// ---- User type names ------------------------------------------------------------------------

u32 UserRawTypeNames::Assign(const std::string& name) {
    // An empty name gets the same id as a full table and takes up no row.
    if (name.empty()) return kFullTypeId;
    std::lock_guard<std::mutex> hold(m_lock);
    for (size_t i = 0; i < m_names.size(); ++i) {
        // The id is the row's number added to the first user id. Rows are only ever appended, so
        // an id once handed out keeps its name.
        if (SameNoCase(m_names[i], name)) return kFirstUserRawTypeId + static_cast<u32>(i);
    }
    if (m_names.size() >= kRows) return kFullTypeId;
    m_names.push_back(name.substr(0, kMaxUserTypeNameChars));
    return kFirstUserRawTypeId + static_cast<u32>(m_names.size() - 1);
}

std::string UserRawTypeNames::Name(u32 typeId) const {
    std::lock_guard<std::mutex> hold(m_lock);
    // The lower bound is tested first, as the subtraction would wrap for a smaller id. The name is
    // returned as a copy, because another thread may grow the table once the lock is released.
    if (typeId < kFirstUserRawTypeId || typeId - kFirstUserRawTypeId >= m_names.size()) return {};
    return m_names[typeId - kFirstUserRawTypeId];
}

UserRawTypeNames& GetUserRawTypeNames() {
    static UserRawTypeNames names;
    return names;
}

// ---- The analyser ---------------------------------------------------------------------------

std::string DefaultCustomScriptFolder() {
    char path[4096];
    // readlink adds no terminator, so one byte is kept back for it.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    return (std::filesystem::path(path).parent_path() / "CustomFileScript").string();
}

CustomFileAnalyser::CustomFileAnalyser() : CustomFileAnalyser(DefaultCustomScriptFolder()) {}

CustomFileAnalyser::CustomFileAnalyser(const std::string& folder, UserRawTypeNames* names)
    : IRawFileAnalyser(0xFFFFFFFF), m_pNames(names != nullptr ? names : &GetUserRawTypeNames()) {
    // The folder is empty when the program's own path could not be read; the analyser then has no
    // scripts and matches nothing.
    if (!folder.empty()) m_headers.LoadFolder(folder);
}

int CustomFileAnalyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    std::string name;
    if (sector == nullptr || !m_headers.Match(sector, name)) return 0;
    // A name takes a row only when it first matches, so ids follow the order of finds and not that
    // of the scripts. Without a record the call only tests the sector.
    if (record != nullptr) record->m_dwTypeId = m_pNames->Assign(name);
    return 1;
}

void CustomFileAnalyser::GetFirstBytes(std::bitset<256>& out) const {
    // Without scripts nothing can match; a script with a pattern at offset 0 fixes its first
    // byte; any other script can match a sector starting with anything.
    for (const CCustomHeader* header : m_headers.Headers()) {
        if (header->Records().empty()) continue;  // never matches
        bool fixed = false;
        for (const SignatureRecord& r : header->Records()) {
            if (r.offset == 0 && r.length > 0) {
                // One pattern at offset 0 is enough, since Match needs every record to agree: a
                // script that begins with 0x50,0x4B adds only 0x50.
                out.set(r.value[0]);
                fixed = true;
                break;
            }
        }
        if (!fixed) {
            // Every bit is set now, so the remaining headers cannot add anything.
            out.set();
            return;
        }
    }
}
