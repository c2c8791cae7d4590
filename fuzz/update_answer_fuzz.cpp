// The update server's answer is text from the network: parsed as any bytes, and what the parser
// keeps must be what the input said.
#include <cstring>
#include <string>

#include "app/controllers/UpdateProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    UpdateAnswer answer;
    if (!ParseUpdateAnswer(reinterpret_cast<const char*>(data), size, answer)) return 0;
    // A details address is a piece of the input, never more than it.
    if (answer.details.size() > size) __builtin_trap();
    if (!answer.details.empty() &&
        std::string(reinterpret_cast<const char*>(data), size).find(answer.details) == std::string::npos)
        __builtin_trap();
    const int newer = CompareUpdateVersion(answer, kRunningVersionHigh, kRunningVersionLow);
    if (newer != 0 && newer != 1) __builtin_trap();
    // The same answer is never newer than itself.
    if (CompareUpdateVersion(answer, answer.versionHigh, answer.versionLow) != 1) __builtin_trap();
    return 0;
}
