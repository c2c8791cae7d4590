// The texts of the result page's summary panel: how the recovery went and where the files are.
// The window program's panel shows them as they are.
#pragma once

#include <string>

struct ResultSummaryTexts {
    std::string headline;  // all, some or none recovered
    std::string counts;    // "Files need to recover: N, total recovered files: R."
};

// recovered 0 reads as a failure even when there was nothing to recover.
ResultSummaryTexts MakeResultSummary(int recovered, int toRecover);

// The destination as the panel shows it: whole up to 40 characters, else its first 40 followed
// by ". . ." (characters, not bytes: a name is never cut inside a UTF-8 sequence).
std::string ShownDestination(const std::string& destination);
