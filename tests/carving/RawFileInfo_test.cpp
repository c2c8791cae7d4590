// The carved-file container: every record kept in find order, one per start sector in the index
// (the first one added), whatever order the sectors come in.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "scan/carving/RawFileInfo.h"

namespace {

// Collects the records by iterator alone, without the sector index, so a test can compare the
// order they were added in with the order they come out.
std::vector<CRawFileInfo*> Walk(CRawFileInfoContainer& container) {
    std::vector<CRawFileInfo*> out;
    IIterator<CRawFileInfo*>* it = container.GetIterator();
    for (it->First(); !it->IsDone(); it->Next()) out.push_back(it->CurrentItem());
    return out;
}

TEST(RawFileInfoContainer, TheFirstRecordOfASectorIsFoundInAnyOrderOfArrival) {
    const struct {
        const char* what;
        std::vector<u64> sectors;
    } cases[] = {
        {"rising", {10, 20, 30, 40}},
        {"rising with repeats", {10, 10, 20, 20, 20, 30}},
        {"falling", {40, 30, 20, 10, 30, 40}},
        {"mixed", {50, 10, 60, 30, 10, 70, 30, 5, 60, 80, 55, 55}},
        {"back above a late low one", {100, 50, 200, 50, 150, 300, 150, 100}},
        {"sector 0", {0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRawFileInfoContainer container;
        std::vector<CRawFileInfo*> added;
        std::map<u64, CRawFileInfo*> first;
        for (size_t i = 0; i < c.sectors.size(); ++i) {
            auto* r = new CRawFileInfo();
            r->m_u64StartSector = c.sectors[i];
            r->m_dwTypeId = static_cast<u32>(i);
            container.Add(r);
            added.push_back(r);
            // emplace leaves an existing key alone, so for 10, 10, 20 the map keeps the first
            // record of sector 10, the one the index must return.
            first.emplace(c.sectors[i], r);
        }
        EXPECT_EQ(container.GetCount(), c.sectors.size());
        // Pointers are compared, so records that repeat a sector must each appear in the walk too,
        // although the index never returns them.
        EXPECT_EQ(Walk(container), added);
        for (const auto& [sector, record] : first) EXPECT_EQ(container.FindByStartSector(sector), record) << sector;
        // The guard is needed because sector 1 is present in the "sector 0" case.
        for (const u64 missing : {1u, 7u, 15u, 1000u}) {
            if (first.count(missing) == 0) {
                EXPECT_EQ(container.FindByStartSector(missing), nullptr) << missing;
            }
        }
    }
}

TEST(RawFileInfoContainer, AWalkReachesRecordsAddedDuringIt) {
    CRawFileInfoContainer container;
    for (u64 s = 1; s <= 3; ++s) {
        auto* r = new CRawFileInfo();
        r->m_u64StartSector = s;
        container.Add(r);
    }
    IIterator<CRawFileInfo*>* it = container.GetIterator();
    size_t seen = 0;
    for (it->First(); !it->IsDone(); it->Next()) {
        ++seen;
        // The count starts at 3 and grows by one per visit, so the first 97 visits add a record
        // and the walk must end after 100.
        if (container.GetCount() < 100) {  // enough to move the storage more than once
            auto* r = new CRawFileInfo();
            // The count is read before Add, giving sectors 103 to 199, none of them repeated.
            r->m_u64StartSector = 100 + container.GetCount();
            container.Add(r);
        }
    }
    EXPECT_EQ(seen, 100u);
    EXPECT_EQ(it->CurrentItem(), nullptr);
    // Sector 150 was added mid-walk, when the container held 50 records.
    ASSERT_NE(container.FindByStartSector(150), nullptr);
}

}  // namespace
