// The driver's "search" road run as the program it is (skipped when the driver was not built beside
// the tests) on a FAT32 volume made by mkfs.vfat and mtools whose files were deleted: the hits of
// a mask among the deleted files, UTF-8 names among them, and a refused mask.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <sstream>

#include "tests/support/DriverRun.h"
#include "tests/support/FatTestImage.h"

namespace {

const char* const kSearchTotals = R"(hits (\d+) files (\d+) search_ms \d+)";

// Long names throughout, so that the deleted entries keep their first letters. The quick tree
// keeps photo and media files only: the text file is not in it.
const char* const kDeleted[] = {
    "Sunset 0001.jpg",      "Beach 0002.JPG",       "notes 2020.txt", "Café crème.jpg",
    "DCIM/holiday 001.jpg", "DCIM/SUB/Party 00 night.jpeg",
};
const char* const kKept = "DCIM/SUB/kept photo.jpg";

class SearchRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<FatTempDir>();
        s_image = s_dir->File("fat32.img");
        s_made = MakeVolume();
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static bool MakeVolume() {
        if (!HaveTools({"mkfs.vfat", "mcopy", "mmd", "mdel", "env"})) return false;
        if (!RunTool({"mkfs.vfat", "--invariant", "-F", "32", "-n", "PHOTOS", "-C", s_image, "40960"})) return false;
        if (!RunTool({"mmd", "-i", s_image, "::/DCIM", "::/DCIM/SUB"})) return false;
        std::vector<std::string> all(std::begin(kDeleted), std::end(kDeleted));
        all.push_back(kKept);
        u32 seed = 1;
        for (const std::string& path : all) {
            const std::string local = s_dir->File("source" + std::to_string(seed));
            const std::vector<u8> bytes = PatternBytes(3000 + seed * 100, seed);
            ++seed;
            FILE* f = std::fopen(local.c_str(), "wb");
            if (f == nullptr) return false;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            // The names are UTF-8: mtools reads them through the locale.
            if (!RunTool({"env", "LC_ALL=C.UTF-8", "mcopy", "-i", s_image, local, "::/" + path})) return false;
        }
        for (const char* path : kDeleted)
            if (!RunTool({"env", "LC_ALL=C.UTF-8", "mdel", "-i", s_image, std::string("::/") + path})) return false;
        return true;
    }

    void SetUp() override {
        m_driver = DriverPath();
        if (::access(m_driver.c_str(), X_OK) != 0) GTEST_SKIP() << "sv-drive was not built";
        if (!s_made) GTEST_SKIP() << "dosfstools or mtools are missing";
    }

    // The hit paths below the volume's folder of the view, sorted, and the totals line.
    std::vector<std::string> Hits(const std::string& mask, std::string* totals, int* rc) {
        const std::string out = RunDriver("'" + m_driver + "' search '" + s_image + "' '" + mask + "'", rc);
        *totals = LastLineOf(out);
        std::vector<std::string> hits;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("hit ", 0) != 0) continue;
            const std::string path = line.substr(4);
            const size_t slash = path.find('/');  // the view's folder named for the volume
            hits.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
        }
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    static std::unique_ptr<FatTempDir> s_dir;
    static std::string s_image;
    static bool s_made;
    std::string m_driver;
};

std::unique_ptr<FatTempDir> SearchRoad::s_dir;
std::string SearchRoad::s_image;
bool SearchRoad::s_made = false;

TEST_F(SearchRoad, PrintsTheHitsOfAMaskAmongTheDeletedFiles) {
    const struct {
        const char* mask;
        std::vector<std::string> hits;
    } cases[] = {
        {"*.jpg", {"Beach 0002.JPG", "Café crème.jpg", "DCIM/holiday 001.jpg", "Sunset 0001.jpg"}},
        {"*00*", {"Beach 0002.JPG", "DCIM/SUB/Party 00 night.jpeg", "DCIM/holiday 001.jpg", "Sunset 0001.jpg"}},
        {"caf? crème.jpg", {"Café crème.jpg"}},  // '?' is one character, not one byte
        {"CAFÉ*", {"Café crème.jpg"}},           // letter case folds beyond ASCII
        {"kept*", {}},                           // a live file is not in the deleted files' view
        {"", {"Beach 0002.JPG", "Café crème.jpg", "DCIM/SUB/Party 00 night.jpeg", "DCIM/holiday 001.jpg",
              "Sunset 0001.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        std::string totals;
        int rc = -1;
        const std::vector<std::string> hits = Hits(c.mask, &totals, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(hits, c.hits);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(totals, m, std::regex(kSearchTotals))) << totals;
        EXPECT_EQ(m[1], std::to_string(c.hits.size()));
        EXPECT_EQ(m[2], std::to_string(std::size(kDeleted) - 1));
    }
}

TEST_F(SearchRoad, RefusesAMaskWithAForbiddenCharacter) {
    std::string totals;
    int rc = -1;
    EXPECT_TRUE(Hits("a:b", &totals, &rc).empty());
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(totals, "hits 0 files 0 search_ms 0");
}

}  // namespace
