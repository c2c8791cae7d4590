// The roads of the headless driver: each takes the arguments after its name and answers the
// process exit code. A road given bad arguments answers kBadArguments, and the driver then
// prints the usage.
#pragma once

#include <vector>

constexpr int kBadArguments = 2;

using RoadFunction = int (*)(const std::vector<const char*>& args);

struct Road {
    const char* name;
    const char* usage;
    RoadFunction run;
};

int VolumesRoad(const std::vector<const char*>& args);
int DeletedRoad(const std::vector<const char*>& args);
int CompleteRoad(const std::vector<const char*>& args);
int LostRoad(const std::vector<const char*>& args);
int LostRecoverRoad(const std::vector<const char*>& args);
int CarveRoad(const std::vector<const char*>& args);
int Ext2Road(const std::vector<const char*>& args);
int ImageRoad(const std::vector<const char*>& args);
int RowsRoad(const std::vector<const char*>& args);
int SignaturesRoad(const std::vector<const char*>& args);
int RestoreRoad(const std::vector<const char*>& args);
int SearchRoad(const std::vector<const char*>& args);
