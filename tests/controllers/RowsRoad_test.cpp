// The driver's "rows" road on a disk with two FAT volumes (FIRST, FAT16 at 2048; SECOND, FAT32 at
// 34816): the found-file-systems rows of the complete scan with limit 1 and 4.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <sstream>

#include "tests/controllers/VolumeFixtures.h"
#include "tests/support/DriverRun.h"

namespace {

// One parsed "row" line. The sector range includes last, and checked stays an int so that the rows
// can be summed.
struct RowLine {
    std::string name;
    unsigned long long first = 0, last = 0;
    int checked = 0;
    std::string suggestion, options;
};

// Turns "row Partition 1 FAT16 2048 32767 1 High FAT1=1" into the name "Partition 1 FAT16", the
// range 2048 to 32767, checked 1, suggestion "High" and options "FAT1=1".
std::vector<RowLine> RowsOf(const std::string& output) {
    static const std::regex kRow(R"(^row (Partition \d+ \S+) (\d+) (\d+) ([01]) (High|Medium|Low) (.+)$)");
    std::vector<RowLine> rows;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // The space in the prefix matters: it keeps out the closing "rows N candidates ..." line.
        if (line.rfind("row ", 0) != 0) continue;
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, kRow)) << line;
        // A malformed row has already failed the expectation above. It is left out, since its
        // groups would be empty and stoull would throw on them.
        if (m.empty()) continue;
        rows.push_back({m[1], std::stoull(m[2]), std::stoull(m[3]), std::stoi(m[4]), m[5], m[6]});
    }
    return rows;
}

TEST(RowsRoad, RowsOfBothVolumesAtEitherLimit) {
    const std::string driver = DriverPath();
    if (::access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
    FatTempDir dir;
    DeletedFileFixture disk;
    if (!MakePartitionedFatDisk(dir, &disk)) GTEST_SKIP() << "sfdisk, dosfstools or mtools are missing";

    size_t candidates[2] = {0, 0};
    int i = 0;
    for (const int limit : {1, 4}) {
        SCOPED_TRACE(limit);
        int rc = -1;
        const std::string output = RunDriver("'" + driver + "' rows '" + disk.image + "' " + std::to_string(limit), &rc);
        EXPECT_EQ(rc, 0);
        std::smatch m;
        const std::string last = LastLineOf(output);
        ASSERT_TRUE(std::regex_match(last, m, std::regex(R"(rows (\d+) candidates (\d+) scan_ms (\d+))"))) << last;
        const std::vector<RowLine> rows = RowsOf(output);
        EXPECT_EQ(std::stoul(m[1]), rows.size());
        candidates[i++] = std::stoul(m[2]);
        // The index has just moved on, so i - 1 is the entry stored for this limit.
        EXPECT_LE(rows.size(), candidates[i - 1]);

        int checked = 0;
        bool first = false, second = false;
        for (const RowLine& r : rows) {
            checked += r.checked;
            EXPECT_GE(r.last, r.first) << r.name;
            if (r.first == 2048 && r.name.find("FAT16") != std::string::npos) {
                first = true;
                // The last sector is inclusive: 2048 + 30720 - 1 = 32767, which lies before the
                // second volume's start at 34816.
                EXPECT_EQ(r.last, 2048u + 30720u - 1) << "the FAT16 volume fills its partition";
            }
            if (r.first == 34816 && r.name.find("FAT32") != std::string::npos) second = true;
            // FAT rows offer the copies they found.
            if (r.name.find("FAT") != std::string::npos && r.options != "-") {
                EXPECT_TRUE(std::regex_match(r.options, std::regex(R"(FAT[12]=[01](,FAT2=[01])?)"))) << r.options;
            }
        }
        EXPECT_TRUE(first && second) << output;
        // With limit 1 exactly one row is checked; with 4 the count may be anything from 1 to 4.
        if (limit == 1) {
            EXPECT_EQ(checked, 1);
        } else {
            EXPECT_GE(checked, 1);
            EXPECT_LE(checked, 4);
        }
    }
    // The limit changes how many rows are checked, not how many candidates the scan finds.
    EXPECT_EQ(candidates[0], candidates[1]);

    // A sliced image of the same disk gives the same rows.
    int rc = -1;
    const std::string index = dir.File("disk.vmk");
    RunDriver("'" + driver + "' image '" + disk.image + "' '" + index + "' none", &rc);
    ASSERT_EQ(rc, 0);
    // Keeps the row lines alone, because the closing line carries scan_ms, which differs from run
    // to run.
    auto rowLines = [](const std::string& output) {
        std::string rows;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("row ", 0) == 0) rows += line + "\n";
        return rows;
    };
    const std::string raw = rowLines(RunDriver("'" + driver + "' rows '" + disk.image + "' 4", &rc));
    const std::string sliced = rowLines(RunDriver("'" + driver + "' rows '" + index + "' 4", &rc));
    EXPECT_EQ(rc, 0);
    // Without this, two runs that print no rows would compare as equal.
    EXPECT_FALSE(raw.empty());
    EXPECT_EQ(sliced, raw);

    RunDriver("'" + driver + "' rows '" + disk.image + "' 0", &rc);
    EXPECT_EQ(rc, 2) << "a limit outside 1 to 4 is refused";
    // A missing image answers 1, apart from the 2 of a refused argument.
    RunDriver("'" + driver + "' rows '" + dir.File("missing.img") + "' 1", &rc);
    EXPECT_EQ(rc, 1);
}

}  // namespace
