// User signature scripts are text from anyone's disk or download: the first two bytes give the
// length of a script (up to 1,100 bytes, so the size limit is crossed), the script is loaded, and
// the rest of the input is matched sector by sector, the last sector padded with zeros.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "scan/carving/CustomFileAnalyser.h"
#include "scan/carving/RawFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    const u8* p = data;
    const u8* end = data + size;
    size_t scriptSize = Take<u16>(p, end) % 1101;
    if (scriptSize > static_cast<size_t>(end - p)) scriptSize = static_cast<size_t>(end - p);
    const u8* script = p;
    p += scriptSize;

    CScriptProcess process;
    process.OpenBytes(script, scriptSize);
    process.Validate();
    std::string line;
    for (u32 k = 0; k < 64 && process.GetLine(k, line); ++k) {
        for (const char* key : {"EXTNAME", "OFFSET", "TYPE", "VALUE"}) (void)CScriptProcess::GetValue(line, key);
        SignatureRecord record;
        CScriptProcess::ParseSignRecord(line, record);
    }

    static UserRawTypeNames names;
    CustomFileAnalyser analyser(std::string(), &names);
    analyser.Headers().AddBytes(script, scriptSize);
    std::bitset<256> first;
    analyser.GetFirstBytes(first);
    u8 sector[512];
    while (p < end) {
        const size_t n = std::min<size_t>(512, static_cast<size_t>(end - p));
        std::memset(sector, 0, sizeof(sector));
        std::memcpy(sector, p, n);
        p += n;
        CRawFileInfo record;
        if (analyser.CheckHeader(sector, &record) && (record.m_dwTypeId < 1000 || record.m_dwTypeId > 2000)) __builtin_trap();
        if (record.m_dwTypeId != 0 && !first.test(sector[0])) __builtin_trap();
    }
    return 0;
}
