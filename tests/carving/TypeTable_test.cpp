// The carving type table and the analyser classes agree: every class a row names is built into
// the program, every class sits in the row of its own id, and every type a class can give has a
// row. A row naming a class the build lacks is reported instead of being passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "platform/Log.h"
#include "scan/carving/RawFileAnalyser.h"
#include "scan/carving/RawTypeTable.h"

namespace {

bool RowNames(u32 id, const char* className) {
    for (const char* name : kRawTypeRows[id].analysers) {
        if (name != nullptr && std::string(name) == className) return true;
    }
    return false;
}

TEST(TypeTable, EveryRowsClassesAreBuiltAndEveryClassFitsTheRowsOfItsIds) {
    std::set<std::string> registered;
    for (size_t i = 0; i < kRawAnalyserClassCount; ++i) {
        const char* name = kRawAnalyserClasses[i].className;
        EXPECT_TRUE(registered.insert(name).second) << name << " is registered twice";
        if (i > 0) {
            std::string before = kRawAnalyserClasses[i - 1].className, here = name;
            std::transform(before.begin(), before.end(), before.begin(), ::tolower);
            std::transform(here.begin(), here.end(), here.begin(), ::tolower);
            EXPECT_LT(before, here) << "classes are listed in alphabetical order";
        }
    }

    std::set<std::string> named;
    for (u32 id = 1; id <= kBuiltInRawTypeCount; ++id) {
        const RawTypeRow& row = kRawTypeRows[id];
        EXPECT_EQ(row.id, id);
        EXPECT_GT(std::string(row.name).size(), 0u) << id;
        EXPECT_LE(std::string(row.name).size(), 4u) << id;
        for (const char* className : row.analysers) {
            if (className == nullptr) continue;
            named.insert(className);
            EXPECT_EQ(registered.count(className), 1u) << "type " << row.name << " names " << className;
        }
    }
    // Only the executable types have no analyser.
    for (u32 id = 1; id <= kBuiltInRawTypeCount; ++id) {
        const bool none = kRawTypeRows[id].analysers[0] == nullptr;
        EXPECT_EQ(none, id == RawTypeId("DLL") || id == RawTypeId("EXE")) << kRawTypeRows[id].name;
    }

    for (size_t i = 0; i < kRawAnalyserClassCount; ++i) {
        const char* className = kRawAnalyserClasses[i].className;
        EXPECT_EQ(named.count(className), 1u) << className << " is made for no type";
        std::unique_ptr<IRawFileAnalyser> analyser(kRawAnalyserClasses[i].make());
        const u32 own = analyser->GetOwnTypeId();
        ASSERT_GE(own, 1u) << className;
        ASSERT_LE(own, kBuiltInRawTypeCount) << className;
        EXPECT_TRUE(RowNames(own, className)) << className << "'s own id " << own << " is the row " << kRawTypeRows[own].name;
        std::vector<u32> ids;
        analyser->GetTypeIds(ids);
        EXPECT_NE(std::find(ids.begin(), ids.end(), own), ids.end()) << className;
        for (u32 id : ids) {
            EXPECT_GE(id, 1u) << className;
            EXPECT_LE(id, kBuiltInRawTypeCount) << className;
        }
        // Whatever the class recognises, it is made for at least one row of each type it gives,
        // or that type's row names another class that recognises those files first.
        for (u32 id : ids) {
            if (id > kBuiltInRawTypeCount) continue;
            EXPECT_TRUE(kRawTypeRows[id].analysers[0] != nullptr) << className << " gives " << kRawTypeRows[id].name;
        }
    }
}

TEST(TypeTable, TheFactoryMakesTheRowsClassesInOrder) {
    for (u32 id = 1; id <= kBuiltInRawTypeCount; ++id) {
        RawFileAnalyserList list;
        CreateRawFileAnalysersForType(static_cast<i32>(id), list);
        size_t expected = 0;
        for (const char* className : kRawTypeRows[id].analysers) expected += className != nullptr;
        ASSERT_EQ(list.Items().size(), expected) << kRawTypeRows[id].name;
        for (size_t k = 0; k < expected; ++k) {
            std::unique_ptr<IRawFileAnalyser> reference(MakeRawFileAnalyser(kRawTypeRows[id].analysers[k]));
            ASSERT_NE(reference, nullptr);
            const IRawFileAnalyser& made = *list.Items()[k];
            const IRawFileAnalyser& wanted = *reference;
            EXPECT_EQ(typeid(made), typeid(wanted)) << kRawTypeRows[id].name;
        }
    }
    // Every class at once, in the registry's order, for a run that has not scanned yet.
    RawFileAnalyserList all;
    CreateAllRawFileAnalysers(all);
    EXPECT_EQ(all.Items().size(), kRawAnalyserClassCount);
}

TEST(TypeTable, AClassNameWithoutAClassIsReported) {
    EXPECT_EQ(MakeRawFileAnalyser("FileNoSuchAnalyser"), nullptr);
    const char* const names[] = {"FileNoSuchAnalyser", nullptr, "FileBMPAnalyser"};
    StartLogCapture();
    RawFileAnalyserList list;
    AppendNamedRawFileAnalysers(7, names, 3, list);
    const std::vector<std::string> lines = StopLogCapture();
    ASSERT_EQ(list.Items().size(), 1u);
    EXPECT_EQ(list.Items()[0]->GetOwnTypeId(), RawTypeId("BMP"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "carving type 7 names the analyser FileNoSuchAnalyser, which this build lacks");
}

}  // namespace
