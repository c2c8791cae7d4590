/*
 * Words the outcome of a recovery from its two counts and shortens a destination path for display
 * without splitting a UTF-8 character.
 */
#include "app/controllers/ResultSummary.h"

ResultSummaryTexts MakeResultSummary(int recovered, int toRecover) {
    ResultSummaryTexts texts;
    // Zero is tested first, so 0 of 0 reads as unsuccessful.
    if (recovered == 0)
        texts.headline = "Files are recovered unsuccessfully.";
    else if (recovered == toRecover)
        texts.headline = "All files are recovered successfully.";
    else
        texts.headline = "Some files are recovered successfully.";
    texts.counts = "Files need to recover: " + std::to_string(toRecover) + ", total recovered files: " +
                   std::to_string(recovered) + ".";
    return texts;
}

std::string ShownDestination(const std::string& destination) {
    constexpr size_t kShownCharacters = 40;
    size_t characters = 0;
    for (size_t at = 0; at < destination.size(); ++at) {
        if ((static_cast<unsigned char>(destination[at]) & 0xC0) == 0x80) continue;  // continuation byte
        // Forty characters pass unchanged; a 41st cuts the text before itself. After 40 two-byte
        // characters, at is 80.
        if (characters == kShownCharacters) return destination.substr(0, at) + ". . .";
        ++characters;
    }
    return destination;
}
