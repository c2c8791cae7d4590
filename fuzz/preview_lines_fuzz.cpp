// Hostile bytes against the text preview's line starts: read whole or in pieces they agree, every
// line is 1 to 160 bytes, the starts climb to the size, and a page from any line is built.
#include <cstdint>
#include <cstdlib>

#include "ui/controls/PreviewPages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the page; the rest is the file.
    const u32 firstLine = data[0];
    const u32 pageLines = 1 + data[1] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    const u32 length = static_cast<u32>(bytes.size());
    const std::vector<u32> starts = TextLineStarts(bytes);
    const PreviewReader read = [&bytes](u32 offset, u32 want) { return bytes.mid(offset, want); };
    if (TextLineStarts(read, length) != starts) std::abort();
    if (starts.empty() || starts.front() != 0 || starts.back() != length) std::abort();
    for (size_t i = 1; i < starts.size(); ++i)
        if (starts[i] <= starts[i - 1] || starts[i] - starts[i - 1] > kTextLineBytes) std::abort();
    (void)TextPageText(read, starts, firstLine, pageLines);
    return 0;
}
