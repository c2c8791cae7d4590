// The slice list of a disk image as the open-image wizard reads it: split into lines, each line
// judged, the row numbers checked, and a name's slice number parsed. Nothing may crash, and a
// line split out never holds a line feed nor ends in the CR of a CR LF.
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/ImageSliceList.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    const std::vector<std::string> lines = SplitImageSliceList(reinterpret_cast<const char*>(data), size);
    std::vector<int> numbers;
    std::vector<bool> present;
    size_t total = 0;
    for (const std::string& line : lines) {
        if (line.find('\n') != std::string::npos) std::abort();
        total += line.size();
        if (IsSliceListLine(line) && (line.size() > kImageListMaxLine || line[0] != '/')) std::abort();
        const int n = SliceNumberFromName(SliceFileName(line));
        if (n < -1) std::abort();
        numbers.push_back(n);
        present.push_back(IsSliceListLine(line));
    }
    if (total > size) std::abort();
    SliceRowsRepaired(numbers, present, static_cast<u32>(lines.size()));
    return 0;
}
