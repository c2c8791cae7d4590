// Destinations the driver's writing roads (deleted, complete, carve) must fail on, for the road
// tests: each one is laid inside a scratch folder, or tells why it cannot be laid here (some need
// root, one needs a user that permission bits stop).
#pragma once

#include <ostream>
#include <string>
#include <vector>

enum class BadDestinationKind {
    RegularFile,       // OUTDIR is a file: the folder cannot be made
    PermissionDenied,  // a folder without write permission (not for root: the bits do not stop it)
    ReadOnlyMount,     // a read-only tmpfs (root only)
    FullMount,         // a small tmpfs filled to the last block (root only)
    FileSizeLimit,     // RLIMIT_FSIZE below the files' size: every write past it fails (anyone)
};

std::vector<BadDestinationKind> AllBadDestinations();
const char* BadDestinationName(BadDestinationKind kind);
// A name for a parameterised test: "RegularFile", "FullMount", ...
std::string BadDestinationId(BadDestinationKind kind);
inline void PrintTo(BadDestinationKind kind, std::ostream* out) { *out << BadDestinationName(kind); }

class BadDestination {
public:
    BadDestination(BadDestinationKind kind, const std::string& scratch);
    ~BadDestination();  // unmounts what it mounted
    BadDestination(const BadDestination&) = delete;
    BadDestination& operator=(const BadDestination&) = delete;

    // Empty when the destination is laid; else why this case cannot run here.
    const std::string& SkipReason() const { return m_skip; }
    const std::string& Path() const { return m_path; }
    // The driver's command line as the case runs it.
    std::string Command(const std::string& driverArgs) const;
    // The system's text for the error the road must name.
    std::string ExpectedError() const;
    // True when the road gets as far as writing, so that it still prints its totals line.
    bool RoadWrites() const;

private:
    BadDestinationKind m_kind;
    std::string m_path;
    std::string m_skip;
    bool m_mounted = false;
};

// Runs a shell command and answers its standard output; *rc gets the exit code (-1 when it did not
// exit normally) and *errors what it wrote on its standard error.
std::string RunDriverKeepingErrors(const std::string& command, int* rc, std::string* errors);

// Runs "ROAD IMAGE OUTDIR" into a bad destination of the given kind, laid in a scratch folder of
// its own, and checks that the road answers 1, names the error on stderr and, when it got as far
// as writing, still ends with a line that matches totals. Skips the test (GTEST_SKIP) with the
// reason when that kind cannot be laid here.
void RunRoadIntoBadDestination(const std::string& driver, const std::string& road, const std::string& image,
                               const std::string& totals, BadDestinationKind kind);
