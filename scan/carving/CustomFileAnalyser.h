// User signature scripts: small text files ("*.fhs" in the folder "CustomFileScript" beside the
// executable) that name an extension and list byte patterns the first sector of such a file holds
// at fixed offsets. The custom analyser recognises sectors that match a script and gives each
// distinct extension a carving type id from 1000 up; it finds no lengths.
//
// A script is at most 1024 bytes of text (it ends at its first zero byte), lines separated by
// CR LF, each "KIND: KEY=value ...", KIND one of FILEINFO, FILESIGN, REMARK (any case):
//   FILEINFO: EXTNAME="JPG"
//   FILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0xFF,0xD8
//   FILESIGN: OFFSET=0x6 TYPE=CHAR VALUE="JFIF"
// Any invalid line, an empty one included, rejects the whole script.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "scan/carving/RawFileAnalyser.h"

constexpr u32 kMaxScriptBytes = 1024;
constexpr u32 kMaxSignatureOffset = 496;
constexpr u32 kMaxSignatureLength = 16;
constexpr u32 kMaxUserTypeNameChars = 16;

struct SignatureRecord {
    u32 offset = 0;  // 0..496
    u32 length = 0;  // 1..16
    u8 value[260] = {};
};

// One script's text, read once when it is opened, so that validating and parsing see the same
// bytes.
class CScriptProcess {
public:
    CScriptProcess() = default;
    ~CScriptProcess() { Close(); }
    CScriptProcess(const CScriptProcess&) = delete;
    CScriptProcess& operator=(const CScriptProcess&) = delete;

    // Reads the script at path: opened read-only and without blocking, regular files only, at
    // most one byte more than a script may hold (so that a longer file is seen). False when the
    // file cannot be read so; a closed script then.
    bool Open(const std::string& path);
    // The same from bytes already in memory (the first 1025 of them are kept).
    void OpenBytes(const u8* data, size_t size);
    void Close();
    bool IsOpen() const { return m_bOpen; }

    // Open, no longer than a script may be, and every line valid.
    int Validate() const;
    // Line index (0 for the text before the first CR LF), trimmed of spaces and tabs; 0 when the
    // script is not open or has fewer CR LF separators than the index.
    int GetLine(u32 index, std::string& line) const;
    // The extension name of the first FILEINFO line, upper-cased; 0 when there is none or it is
    // invalid.
    int ReadFileInfo(std::string& name) const;
    // The next FILESIGN line from index on: index is left just past it. 0 when none is left or it
    // is invalid.
    int NextSignRecord(u32& index, SignatureRecord& record) const;

    // The pieces of a line, for any text.
    // The kind before the first ":", trimmed; false when there is no ":".
    static bool GetKind(const std::string& line, std::string& kind);
    // The value of a key (its first occurrence in the line); "" when it is missing.
    static std::string GetValue(const std::string& line, const char* key);
    static int ParseFileInfo(const std::string& line, std::string& name);
    static int ParseSignRecord(const std::string& line, SignatureRecord& record);

private:
    std::string m_text;        // up to the first zero byte
    size_t m_fileLength = 0;   // bytes read (at most kMaxScriptBytes + 1)
    bool m_bOpen = false;
};

// One script: its extension name and patterns.
class CCustomHeader {
public:
    // Reads and validates the script; 1 when it is a valid script with an extension name.
    int Load(const std::string& path);
    int LoadBytes(const u8* data, size_t size);
    // 1 when there is at least one pattern and every pattern is in the sector at its offset.
    int Match(const u8* sector) const;

    const std::string& Name() const { return m_name; }
    const std::vector<SignatureRecord>& Records() const { return m_records; }

private:
    int LoadFrom(const CScriptProcess& script);

    std::string m_name;  // at most 16 characters, upper-case
    std::vector<SignatureRecord> m_records;
};

// The scripts of a folder, in the sorted order of their names.
class CCustomHeaderManage {
public:
    CCustomHeaderManage() = default;
    ~CCustomHeaderManage() { Clear(); }
    CCustomHeaderManage(const CCustomHeaderManage&) = delete;
    CCustomHeaderManage& operator=(const CCustomHeaderManage&) = delete;

    // Drops the scripts held, then loads every "*.fhs" (any case) of the folder that is a valid
    // script. True when any such file was found.
    bool LoadFolder(const std::string& folder);
    // Keeps the script when it is valid (tests and the fuzz target).
    bool AddBytes(const u8* data, size_t size);
    // The name of the first script, in load order, that the sector matches; 0 when none.
    int Match(const u8* sector, std::string& name) const;

    void Clear();
    const std::vector<CCustomHeader*>& Headers() const { return m_headers; }

private:
    std::vector<CCustomHeader*> m_headers;  // owned
};

// Rows 1000 to 1999 of the carving type table as the custom analysers see them: each row is
// given a user extension name (up to 16 characters) on first sight and keeps it. Other users of
// the type table see these rows empty.
class UserRawTypeNames {
public:
    static constexpr u32 kRows = 1000;
    static constexpr u32 kFullTypeId = kFirstUserRawTypeId + kRows;  // 2000: no row left

    // The type id of the name (compared without regard to ASCII case): the row that holds it, else
    // the first empty row, which takes it; 2000 when every row holds another name.
    u32 Assign(const std::string& name);
    // The name of a row; "" when it is empty or the id is not one of its rows.
    std::string Name(u32 typeId) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_names;  // row 1000 + i, filled in order
};

// The process-wide rows, shared by every custom analyser.
UserRawTypeNames& GetUserRawTypeNames();

// The folder the scripts are read from: "CustomFileScript" in the executable's folder.
std::string DefaultCustomScriptFolder();

class CustomFileAnalyser : public IRawFileAnalyser {
public:
    // Loads the scripts beside the executable.
    CustomFileAnalyser();
    // Loads the scripts of folder; a null table means the process-wide one.
    explicit CustomFileAnalyser(const std::string& folder, UserRawTypeNames* names = nullptr);

    int CheckHeader(const u8* sector, CRawFileInfo* record) override;
    int ComputeLength(CRawFileInfo* record, IStorageDevice* device) override { return 0; }
    void GetFirstBytes(std::bitset<256>& out) const override;

    CCustomHeaderManage& Headers() { return m_headers; }
    const CCustomHeaderManage& Headers() const { return m_headers; }

private:
    CCustomHeaderManage m_headers;
    UserRawTypeNames* m_pNames;
};
