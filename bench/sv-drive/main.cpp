// sv-drive: runs engine roads on image files without the user interface.
#include <cstdio>
#include <cstring>

#include "bench/sv-drive/Roads.h"
#include "bench/sv-drive/StateRoads.h"

namespace {

// One line per road; a new road adds its line here and its function in a file of its own.
constexpr Road kRoads[] = {
    {"volumes", "volumes IMAGE [IMAGE ...]", VolumesRoad},
    {"deleted", "deleted IMAGE OUTDIR", DeletedRoad},
    {"complete", "complete IMAGE OUTDIR [--save STATEFILE]", CompleteRoad},
    {"lost", "lost IMAGE", LostRoad},
    {"lostrecover", "lostrecover IMAGE OUTDIR", LostRecoverRoad},
    {"carve", "carve IMAGE OUTDIR", CarveRoad},
    {"ext2", "ext2 IMAGE OUTDIR", Ext2Road},
    {"image", "image SOURCE INDEXFILE none|zlib|bzip2|lzma", ImageRoad},
    {"rows", "rows IMAGE LIMIT", RowsRoad},
    {"signatures", "signatures FOLDER IMAGE", SignaturesRoad},
    {"restore", "restore STATEFILE OUTDIR", RestoreRoad},
    {"search", "search IMAGE MASK", SearchRoad},
};

int Usage() {
    std::fprintf(stderr, "usage:\n");
    for (const Road& road : kRoads) std::fprintf(stderr, "  sv-drive %s\n", road.usage);
    return kBadArguments;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    // Scan states of this run only: no road touches the user's saved scans.
    PrivateStateFolder states;
    for (const Road& road : kRoads) {
        if (std::strcmp(argv[1], road.name) != 0) continue;
        std::vector<const char*> args(argv + 2, argv + argc);
        const int rc = road.run(args);
        return rc == kBadArguments ? Usage() : rc;
    }
    return Usage();
}
