// Writes the standard NTFS $UpCase table as compact runs, to be compiled into the program
// (filesystems/ntfs/NtfsUpcaseRuns.inc). Run it by hand when the table must be made again; the
// program itself needs no Unicode library.
//
//   g++ -std=c++20 -O2 tools/make_ntfs_upcase.cpp $(pkg-config --cflags --libs icu-uc) -o make_ntfs_upcase
//   ./make_ntfs_upcase > filesystems/ntfs/NtfsUpcaseRuns.inc
//
// The table maps each code point c of the Basic Multilingual Plane to its simple uppercase U when
// U is itself in that plane, lowers back to c, and both were assigned by Unicode 5.1; every other
// code point maps to itself. This is the table that current NTFS volumes carry.
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

bool AssignedBy51(UChar32 c) {
    if (u_charType(c) == U_UNASSIGNED) return false;
    UVersionInfo age;
    u_charAge(c, age);
    if (age[0] == 0 && age[1] == 0) return false;
    return age[0] < 5 || (age[0] == 5 && age[1] <= 1);
}

}  // namespace

int main() {
    std::vector<int32_t> delta(0x10000, 0);
    unsigned changed = 0;
    for (UChar32 c = 0; c < 0x10000; ++c) {
        const UChar32 upper = u_toupper(c);
        if (upper == c || upper > 0xFFFF) continue;
        if (u_tolower(upper) != c) continue;
        if (!AssignedBy51(c) || !AssignedBy51(upper)) continue;
        delta[static_cast<size_t>(c)] = upper - c;
        ++changed;
    }
    // Runs: count code points first, first + step, ... that all move by the same delta. Steps of
    // 1 and 2 cover the Unicode blocks (Latin Extended-A alternates upper and lower case).
    struct Run {
        unsigned first, count, step;
        int delta;
    };
    std::vector<Run> runs;
    for (unsigned c = 0; c < 0x10000;) {
        if (delta[c] == 0) {
            ++c;
            continue;
        }
        Run best{c, 1, 1, delta[c]};
        for (unsigned step : {1u, 2u}) {
            unsigned n = 1;
            while (c + n * step < 0x10000 && delta[c + n * step] == delta[c] &&
                   (step == 1 || delta[c + n * step - 1] == 0))
                ++n;
            if (n > best.count) best = Run{c, n, step, delta[c]};
        }
        runs.push_back(best);
        if (best.step == 1) {
            c += best.count;
        } else {
            // The code points between the members of a stride-2 run are identity entries.
            c += 2 * (best.count - 1) + 1;
        }
    }
    std::printf("// Made by tools/make_ntfs_upcase.cpp: %u code points that change, in %zu runs.\n", changed,
                runs.size());
    std::printf("// {first code point, count, step, delta}\n");
    for (const Run& r : runs) std::printf("{0x%04X, %u, %u, %d},\n", r.first, r.count, r.step, r.delta);
    return 0;
}
