/*
 * Keeps a scan state as a header and a list of byte vectors, one per section, so that what was
 * written can be read back without a file. A stream stays in the mode it was built with: a writer
 * fills the header and appends sections, then ReaderOf copies both into a reader. Reads and writes
 * go to the section that BeginSection opened last, and a wrong mode or a missing section ends in a
 * CRSException.
 */
#include "state/MemoryRSData.h"

#include <algorithm>

// The copy includes the bytes already written to a section that is still open. The open section
// itself is not carried over, so the reader has to call BeginSection before it can Read.
CMemoryRSData CMemoryRSData::ReaderOf(const CMemoryRSData& writer) {
    CMemoryRSData reader(RS_MODE_READ);
    reader.m_header = writer.m_header;
    reader.m_hasHeader = writer.m_hasHeader;
    reader.m_sections = writer.m_sections;
    return reader;
}

bool CMemoryRSData::IsValidFile() { return m_hasHeader && m_header.version >= 1 && m_header.version <= 4; }

bool CMemoryRSData::Open(const char* path, bool) { return path != nullptr && *path != '\0'; }

bool CMemoryRSData::Close() { return true; }

bool CMemoryRSData::WriteHeader(const RSFileHeader* header) {
    if (m_mode != RS_MODE_WRITE || header == nullptr) return false;
    m_header = *header;
    m_hasHeader = true;
    return true;
}

bool CMemoryRSData::ReadHeader(RSFileHeader* header) {
    if (!m_hasHeader || header == nullptr) return false;
    *header = m_header;
    return true;
}

u32 CMemoryRSData::GetVersion() {
    if (m_mode != RS_MODE_READ) throw CRSException(RS_ERROR_WRONG_MODE);
    if (!m_hasHeader) return 0;
    if (m_header.version >= 5) throw CRSException(RS_ERROR_BAD_HEADER);
    return m_header.version;
}

void CMemoryRSData::SetVersion(u32 version) {
    if (m_mode != RS_MODE_WRITE) throw CRSException(RS_ERROR_WRONG_MODE);
    if (!m_hasHeader) {
        m_header = RSFileHeader();
        m_hasHeader = true;
    }
    m_header.version = version;
}

// Without a header the text is dropped silently, so SetVersion or WriteHeader has to come first. A
// text of 130 bytes is cut to 100, which fills the field with no terminating zero;
// descriptionLength tells where it ends.
void CMemoryRSData::SetDescription(const char* description) {
    if (m_mode != RS_MODE_WRITE) throw CRSException(RS_ERROR_WRONG_MODE);
    if (!m_hasHeader || description == nullptr) return;
    size_t n = std::min<size_t>(std::strlen(description), sizeof m_header.description);
    std::memset(m_header.description, 0, sizeof m_header.description);
    std::memcpy(m_header.description, description, n);
    m_header.descriptionLength = static_cast<u32>(n);
}

bool CMemoryRSData::GetDescription(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return false;
    if (m_mode != RS_MODE_READ) throw CRSException(RS_ERROR_WRONG_MODE);
    if (!m_hasHeader) return false;
    if (m_header.descriptionLength > sizeof m_header.description) throw CRSException(RS_ERROR_BAD_HEADER);
    size_t n = std::min<size_t>(m_header.descriptionLength, static_cast<size_t>(size - 1));
    std::memcpy(buffer, m_header.description, n);
    buffer[n] = '\0';
    return true;
}

void CMemoryRSData::BeginSection(const GUID& section) {
    EndSection();
    if (m_mode == RS_MODE_WRITE) {
        m_sections.push_back(Section{section, {}});
        m_open = static_cast<int>(m_sections.size()) - 1;
        return;
    }
    // Reading starts again at byte 0 of the first section with this GUID, however much of it was
    // read before.
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].id == section) {
            m_open = static_cast<int>(i);
            m_readPos = 0;
            return;
        }
    }
    throw CRSException(RS_ERROR_NO_SUCH_SECTION);
}

void CMemoryRSData::EndSection() {
    m_open = -1;
    m_readPos = 0;
}

u32 CMemoryRSData::GetSectionLength() {
    if (m_open < 0) throw CRSException(RS_ERROR_NO_SECTION);
    return static_cast<u32>(m_sections[m_open].payload.size());
}

void CMemoryRSData::Read(void* buffer, u32 length) {
    if (m_mode != RS_MODE_READ) throw CRSException(RS_ERROR_WRONG_MODE);
    if (m_open < 0) throw CRSException(RS_ERROR_NO_SECTION);
    const std::vector<u8>& payload = m_sections[m_open].payload;
    // m_readPos never passes the payload's size, so the subtraction cannot wrap. A request for 8
    // bytes with 5 left throws before anything is copied or the position moves.
    if (payload.size() - m_readPos < length) throw CRSException(RS_ERROR_SHORT_SECTION);
    if (length != 0) std::memcpy(buffer, payload.data() + m_readPos, length);
    m_readPos += length;
}

void CMemoryRSData::Write(const void* data, u32 length) {
    if (m_mode != RS_MODE_WRITE) throw CRSException(RS_ERROR_WRONG_MODE);
    if (m_open < 0) throw CRSException(RS_ERROR_NO_SECTION);
    const u8* bytes = static_cast<const u8*>(data);
    std::vector<u8>& payload = m_sections[m_open].payload;
    payload.insert(payload.end(), bytes, bytes + length);
}

u64 CMemoryRSData::Remaining() const {
    if (m_open < 0) return 0;
    return m_sections[m_open].payload.size() - m_readPos;
}
