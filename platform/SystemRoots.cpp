/*
 * Starts from the default roots and replaces each one whose environment variable is set; an empty
 * variable counts as unset.
 */
#include "platform/SystemRoots.h"

#include <cstdlib>

SystemRoots SystemRoots::FromEnvironment() {
    SystemRoots roots;
    if (const char* v = std::getenv("SV_SYSFS_ROOT"); v != nullptr && *v != '\0') roots.sysfs = v;
    if (const char* v = std::getenv("SV_DEV_ROOT"); v != nullptr && *v != '\0') roots.dev = v;
    if (const char* v = std::getenv("SV_MOUNTINFO"); v != nullptr && *v != '\0') roots.mountinfo = v;
    return roots;
}
