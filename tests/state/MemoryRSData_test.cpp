/*
 * Exercises the in-memory section store by writing sections through one object and reading them
 * through a second one that ReaderOf builds from it. Data can move only while a section is open,
 * so tests call BeginSection before RSWrite, RSRead, Write or Read. Failures arrive as
 * IRSException and are compared by code.
 */
#include <gtest/gtest.h>

#include <functional>

#include "state/MemoryRSData.h"

namespace {

const GUID kSectionA{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kSectionB{0x44444444, 0x5555, 0x6666, {8, 7, 6, 5, 4, 3, 2, 1}};

u32 CodeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const IRSException& e) {
        return e.GetErrorCode();
    }
    // Zero stands for no exception, so a test can also assert success.
    return 0;
}

TEST(MemoryRSData, ValuesRoundTripPerSection) {
    CMemoryRSData writer(RS_MODE_WRITE);
    writer.BeginSection(kSectionA);
    RSWrite<u32>(&writer, 0xDEADBEEF);
    RSWrite<i64>(&writer, -5);
    RSWriteGuid(&writer, kSectionB);
    writer.EndSection();
    writer.BeginSection(kSectionB);
    RSWrite<u8>(&writer, 7);
    writer.EndSection();

    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    // Sections are opened in the reverse of the order written, which shows that lookup goes by
    // GUID and not by position.
    reader.BeginSection(kSectionB);
    EXPECT_EQ(RSRead<u8>(&reader), 7);
    reader.BeginSection(kSectionA);
    EXPECT_EQ(reader.GetSectionLength(), 4u + 8u + 16u);
    EXPECT_EQ(RSRead<u32>(&reader), 0xDEADBEEFu);
    EXPECT_EQ(RSRead<i64>(&reader), -5);
    EXPECT_TRUE(RSReadGuid(&reader) == kSectionB);
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(MemoryRSData, ErrorsCarryTheirCodesAndDoNotLinger) {
    CMemoryRSData writer(RS_MODE_WRITE);
    u8 byte = 0;
    EXPECT_EQ(CodeOf([&] { writer.Write(&byte, 1); }), RS_ERROR_NO_SECTION);
    EXPECT_EQ(CodeOf([&] { writer.GetSectionLength(); }), RS_ERROR_NO_SECTION);
    writer.BeginSection(kSectionA);
    EXPECT_EQ(CodeOf([&] { writer.Read(&byte, 1); }), RS_ERROR_WRONG_MODE);
    writer.Write(&byte, 1);  // the failure above left nothing pending
    writer.EndSection();

    CMemoryRSData reader = CMemoryRSData::ReaderOf(writer);
    EXPECT_EQ(CodeOf([&] { reader.Read(&byte, 1); }), RS_ERROR_NO_SECTION);
    EXPECT_EQ(CodeOf([&] { reader.BeginSection(kSectionB); }), RS_ERROR_NO_SUCH_SECTION);
    reader.BeginSection(kSectionA);
    EXPECT_EQ(CodeOf([&] { reader.Write(&byte, 1); }), RS_ERROR_WRONG_MODE);
    u8 two[2];
    EXPECT_EQ(CodeOf([&] { reader.Read(two, 2); }), RS_ERROR_SHORT_SECTION);
    // The refused two-byte read consumed nothing, so the section's single byte can still be read.
    EXPECT_EQ(CodeOf([&] { reader.Read(two, 1); }), 0u);
}

}  // namespace
