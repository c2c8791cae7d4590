/*
 * Lists the streams directly under the root of a compound file and tells from their names whether
 * it is an office document. Reader works in two steps: Open checks the header and loads the sector
 * table into m_fat, then RootStreams follows the directory's chain through it and walks the entry
 * tree. RootStreams therefore needs a successful Open.
 */
#include "ui/controls/CompoundFile.h"

#include <QFile>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/Types.h"

namespace {

constexpr u32 kEndOfChain = 0xFFFFFFFE;
constexpr u32 kFreeSector = 0xFFFFFFFF;
constexpr u32 kMaxSectorNumber = 0xFFFFFFFA;
constexpr qint64 kMaxFatBytes = 256 * 1024 * 1024;

// The caller must make sure that four bytes exist at the offset; memcpy allows any alignment.
u32 U32(const QByteArray& b, qsizetype at) {
    u32 v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}
u16 U16(const QByteArray& b, qsizetype at) {
    u16 v = 0;
    std::memcpy(&v, b.constData() + at, 2);
    return v;
}

class Reader {
public:
    explicit Reader(QFile& file) : m_file(file) {}

    bool Open() {
        const QByteArray header = m_file.read(512);
        if (header.size() < 512 || header.left(8) != QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return false;
        const u16 shift = U16(header, 0x1E);
        if (shift != 9 && shift != 12) return false;
        m_sectorSize = 1u << shift;
        const qint64 size = m_file.size();
        // The header takes the room of one sector, and a partial last sector counts: 1300 bytes
        // with 512-byte sectors leave 788, one full and one partial sector, so 2.
        m_sectorCount = static_cast<u64>(std::max<qint64>(0, size - static_cast<qint64>(m_sectorSize))) / m_sectorSize +
                        ((size - static_cast<qint64>(m_sectorSize)) % m_sectorSize != 0 ? 1 : 0);
        const u32 fatSectors = U32(header, 0x2C);
        m_firstDirectory = U32(header, 0x30);
        u32 difat = U32(header, 0x44);
        const u32 difatCount = U32(header, 0x48);
        // The count comes from the file, so it is bounded before the table is allocated: with
        // 512-byte sectors at most 524288 pass. The cast keeps the product from wrapping in 32
        // bits.
        if (static_cast<u64>(fatSectors) * m_sectorSize > static_cast<u64>(kMaxFatBytes)) return false;
        std::vector<u32> fatList;
        for (int i = 0; i < 109 && fatList.size() < fatSectors; ++i) fatList.push_back(U32(header, 0x4C + 4 * i));
        std::unordered_set<u32> seen;
        // An extension sector ends with the number of the next one: 512 bytes hold 127 table
        // sector numbers and that link. For 200 table sectors the header gives 109 and one
        // extension sector the other 91.
        for (u32 n = 0; fatList.size() < fatSectors; ++n) {
            if (n >= difatCount || !Valid(difat) || !seen.insert(difat).second) return false;
            QByteArray sector;
            if (!ReadSector(difat, &sector)) return false;
            const u32 per = m_sectorSize / 4 - 1;
            for (u32 i = 0; i < per && fatList.size() < fatSectors; ++i) fatList.push_back(U32(sector, 4 * i));
            difat = U32(sector, 4 * per);
        }
        m_fat.reserve(static_cast<size_t>(fatSectors) * (m_sectorSize / 4));
        for (u32 s : fatList) {
            QByteArray sector;
            if (!Valid(s) || !ReadSector(s, &sector)) return false;
            for (u32 i = 0; i < m_sectorSize / 4; ++i) m_fat.push_back(U32(sector, 4 * i));
        }
        return true;
    }

    bool RootStreams(QStringList* names) {
        // The directory's chain, every sector once.
        QByteArray directory;
        std::unordered_set<u32> seen;
        for (u32 s = m_firstDirectory; s != kEndOfChain;) {
            // The size test guards m_fat[s] below, as the table may cover fewer sectors than the
            // file has.
            if (!Valid(s) || !seen.insert(s).second || s >= m_fat.size()) return false;
            QByteArray sector;
            if (!ReadSector(s, &sector)) return false;
            directory += sector;
            s = m_fat[s];
        }
        const u32 entries = static_cast<u32>(directory.size() / 128);
        if (entries == 0 || static_cast<u8>(directory[0x42]) != 5) return false;  // the root entry
        // The root's children form a tree of left and right siblings below its child link.
        std::vector<u32> todo{U32(directory, 0x4C)};
        std::unordered_set<u32> visited;
        while (!todo.empty()) {
            const u32 id = todo.back();
            todo.pop_back();
            if (id == kFreeSector || id >= entries) continue;
            if (!visited.insert(id).second) return false;  // a loop in the tree
            const qsizetype at = static_cast<qsizetype>(id) * 128;
            // The length is in bytes and counts the closing zero: "WordDocument" has 26, and 26 /
            // 2 - 1 gives 12 characters. The cap of 64 keeps the read inside the name field.
            const u16 nameBytes = std::min<u16>(U16(directory, at + 0x40), 64);
            const int chars = nameBytes >= 2 ? nameBytes / 2 - 1 : 0;
            const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(directory.constData() + at), chars);
            // Type 2 is a stream. A storage's own child link is not followed, so nested streams
            // stay out.
            if (static_cast<u8>(directory[at + 0x42]) == 2) names->push_back(name);
            todo.push_back(U32(directory, at + 0x44));
            todo.push_back(U32(directory, at + 0x48));
        }
        return true;
    }

private:
    bool Valid(u32 s) const { return s <= kMaxSectorNumber && s < m_sectorCount; }
    // Sector 0 starts after the header, hence s + 1; callers check Valid first, so the sum cannot
    // wrap. A sector cut short by the end of the file is padded with zeros, which keeps reads at
    // its later offsets in bounds.
    bool ReadSector(u32 s, QByteArray* out) {
        if (!m_file.seek(static_cast<qint64>(s + 1) * m_sectorSize)) return false;
        *out = m_file.read(m_sectorSize);
        if (out->size() < static_cast<qsizetype>(m_sectorSize)) out->append(QByteArray(m_sectorSize - out->size(), '\0'));
        return true;
    }

    QFile& m_file;
    u32 m_sectorSize = 512;
    u64 m_sectorCount = 0;
    u32 m_firstDirectory = kEndOfChain;
    std::vector<u32> m_fat;
};

}  // namespace

// The list is untouched when the file cannot be opened and may be partial when the walk fails, so
// it counts only after true.
bool ReadCompoundRootStreams(const QString& path, QStringList* names) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    Reader reader(file);
    names->clear();
    return reader.Open() && reader.RootStreams(names);
}

bool IsOfficeDocument(const QString& path) {
    QStringList names;
    if (!ReadCompoundRootStreams(path, &names)) return false;
    for (const QString& n : names)
        for (const char* wanted : {"WordDocument", "Book", "Workbook"})
            if (n.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0) return true;
    return false;
}
