// A scan-state stream held in memory: the same behaviour as the file container for sections,
// modes and errors, without a file. Used wherever a state must be produced and read back whole
// (tests, copies of a tree).
#pragma once

#include <utility>
#include <vector>

#include "state/RSData.h"

class CMemoryRSData : public IRSData {
public:
    explicit CMemoryRSData(RSMode mode) : m_mode(mode) {}

    // A reader over everything a writer has produced so far.
    static CMemoryRSData ReaderOf(const CMemoryRSData& writer);

    bool IsValidFile() override;
    bool Open(const char* path, bool create) override;
    bool Close() override;
    bool WriteHeader(const RSFileHeader* header) override;
    bool ReadHeader(RSFileHeader* header) override;
    u32 GetVersion() override;
    void SetVersion(u32 version) override;
    void SetDescription(const char* description) override;
    bool GetDescription(char* buffer, int size) override;
    void BeginSection(const GUID& section) override;
    void EndSection() override;
    u32 GetSectionLength() override;
    void Read(void* buffer, u32 length) override;
    void Write(const void* data, u32 length) override;

    // Bytes still unread in the open section (0 without one).
    u64 Remaining() const;

private:
    struct Section {
        GUID id;
        std::vector<u8> payload;
    };

    RSMode m_mode;
    RSFileHeader m_header;
    bool m_hasHeader = false;
    std::vector<Section> m_sections;
    int m_open = -1;
    u64 m_readPos = 0;
};
