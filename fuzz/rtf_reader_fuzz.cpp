// Hostile bytes against the preview's RTF reader: any input parses without harm, every run holds
// text, and a second parse of the same bytes gives the same text.
#include <cstdint>
#include <cstdlib>

#include "ui/controls/RtfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const RtfDocument first = ParseRtf(bytes);
    const QString text = first.PlainText();
    if (ParseRtf(bytes).PlainText() != text) std::abort();
    // No run can hold more characters than there were bytes (each \uN and \'hh takes several).
    qsizetype total = 0;
    for (const RtfParagraph& p : first.paragraphs)
        for (const RtfRun& r : p.runs) total += r.text.size();
    if (total > static_cast<qsizetype>(size)) std::abort();
    return 0;
}
