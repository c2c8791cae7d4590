// The byte stream through which every savable object writes and reads its part of a scan state,
// and the exception that stream throws.
//
// The stream carries no field markers: a reader asks for exactly the lengths the writer wrote, in
// the same order. Numbers are written as their little-endian bytes.
#pragma once

#include <type_traits>

#include "platform/Types.h"

// Codes carried by IRSException.
enum RSErrorCode : u32 {
    RS_ERROR_BAD_HEADER = 2,      // version 5 or more, or a description longer than 100 bytes
    RS_ERROR_WRONG_MODE = 3,      // reading in write mode or writing in read mode
    RS_ERROR_SHORT_SECTION = 5,   // the section holds fewer bytes than were asked for
    RS_ERROR_WRITE_FAILED = 6,    // the file did not take all the bytes
    RS_ERROR_NO_SUCH_SECTION = 7, // no section with that GUID
    RS_ERROR_NO_SECTION = 8,      // Read, Write or GetSectionLength without an open section
};

class IRSException {
public:
    virtual ~IRSException() = default;
    virtual u32 GetErrorCode() const = 0;
};

class CRSException : public IRSException {
public:
    explicit CRSException(u32 code) : m_code(code) {}
    u32 GetErrorCode() const override { return m_code; }

private:
    u32 m_code;
};

// The 124-byte header at the start of a scan-state file.
struct RSFileHeader {
    GUID magic;
    u32 version = 0;
    u32 descriptionLength = 0;
    char description[100] = {};
};

enum RSMode : u32 { RS_MODE_READ = 0, RS_MODE_WRITE = 1 };

class IRSData {
public:
    virtual ~IRSData() = default;
    virtual bool IsValidFile() = 0;
    virtual bool Open(const char* path, bool create) = 0;
    virtual bool Close() = 0;
    virtual bool WriteHeader(const RSFileHeader* header) = 0;
    virtual bool ReadHeader(RSFileHeader* header) = 0;
    virtual u32 GetVersion() = 0;
    virtual void SetVersion(u32 version) = 0;
    virtual void SetDescription(const char* description) = 0;
    virtual bool GetDescription(char* buffer, int size) = 0;
    virtual void BeginSection(const GUID& section) = 0;
    virtual void EndSection() = 0;
    virtual u32 GetSectionLength() = 0;
    virtual void Read(void* buffer, u32 length) = 0;
    virtual void Write(const void* data, u32 length) = 0;
};

// Typed helpers for fixed-width values. Only arithmetic and enum types: a struct with padding or
// pointers is never written as raw memory.
template <typename T>
inline void RSWrite(IRSData* data, T value) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "write fields one by one");
    u8 bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    data->Write(bytes, sizeof(T));
}

template <typename T>
inline T RSRead(IRSData* data) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "read fields one by one");
    u8 bytes[sizeof(T)];
    data->Read(bytes, sizeof(T));
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

inline void RSWriteGuid(IRSData* data, const GUID& g) {
    RSWrite<u32>(data, g.Data1);
    RSWrite<u16>(data, g.Data2);
    RSWrite<u16>(data, g.Data3);
    data->Write(g.Data4, 8);
}

inline GUID RSReadGuid(IRSData* data) {
    GUID g;
    g.Data1 = RSRead<u32>(data);
    g.Data2 = RSRead<u16>(data);
    g.Data3 = RSRead<u16>(data);
    data->Read(g.Data4, 8);
    return g;
}
