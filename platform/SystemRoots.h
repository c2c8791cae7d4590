// Where the layer finds the system's view of block devices. Tests point these at a fake tree of
// plain folders and image files; the program uses the real ones.
#pragma once

#include <string>

struct SystemRoots {
    std::string sysfs = "/sys";                       // holds block/<name>/...
    std::string dev = "/dev";                         // holds the device nodes by name
    std::string mountinfo = "/proc/self/mountinfo";   // the mount table

    // The real roots, unless SV_SYSFS_ROOT, SV_DEV_ROOT or SV_MOUNTINFO name others.
    static SystemRoots FromEnvironment();
};
