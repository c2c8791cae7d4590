// The folder a road writes recovered files into. A road answers 1 whenever the folder cannot be
// made or a file could not be written there, and says why on stderr with the system's own words
// for the error; the last line it prints keeps its form either way.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

struct RecoverFolderArgs;

// Makes dir and every missing folder above it, and checks that a new file can be made in it.
// False with the reason on stderr: "sv-drive: cannot make the folder DIR: Not a directory", or
// "sv-drive: cannot write into the folder DIR: Read-only file system".
bool PrepareDestination(const std::string& dir);

// What the recovery writer reports while a road writes into one folder. The writer tells a
// failure only by its count and its log, so the log is kept while the report lives and its
// failure lines are what Finish shows.
class DestinationReport {
public:
    explicit DestinationReport(std::string dir);
    ~DestinationReport();
    DestinationReport(const DestinationReport&) = delete;
    DestinationReport& operator=(const DestinationReport&) = delete;

    // One folder walk of a folder holding checked files: ran is what RecoverFolder answered.
    void Add(int ran, const RecoverFolderArgs& args);
    // The same from what a recovering dialog kept of its walk: its answer, the writer's code and
    // the files it could not write.
    void AddWalk(int ran, int result, u64 failedFiles);
    // Stops keeping the log. True when every file was written; otherwise prints the writer's
    // failure lines and "sv-drive: N files could not be written into DIR: REASON" on stderr.
    bool Finish();

private:
    std::string m_dir;
    u64 m_failedFiles = 0;
    bool m_walkFailed = false;  // a walk did not run, or could not open the folder
    bool m_finished = false;
};
