// The recovery writer's decoders of disk bytes: LZNT1 chunks alone, and a compressed or plain file
// whose runs, size and clusters all come from the input, written to a scratch file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/Lznt1.h"
#include "filesystems/RecoveryWriter.h"
#include "storage/MemoryDevice.h"

namespace {

std::string g_folder;

void RemoveScratchFolder() {
    if (!g_folder.empty()) ::rmdir(g_folder.c_str());
}

// The file every input is written to, in a private folder made once for the run (two runs at
// once, or runs by different users, never share it) and removed when the run ends.
std::string ScratchFilePath() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sv_writer_fuzz_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    g_folder = pattern;
    std::atexit(RemoveScratchFolder);
    return g_folder + "/f";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<u8> out(65536);
    DecodeLznt1(data, size, out.data(), out.size());

    if (size < 24) return 0;
    const u32 spc = 1u << (data[0] & 3);
    const bool compressed = data[1] & 1;
    const u64 fileSize = LoadLE32(data + 2) & 0x3FFFF;  // at most 256 KiB
    CNoneResidentNTFSDataRunList runs;
    for (int i = 0; i < 4; ++i) {
        const u8* r = data + 6 + 4 * i;
        i64 start = LoadLE16(r) == 0xFFFF ? kHoleStart : static_cast<i64>(static_cast<i16>(LoadLE16(r)));
        i64 length = static_cast<i64>(static_cast<i8>(r[2])) * (r[3] | 1);
        runs.AppendRun({start, length});
    }
    MemoryDevice device(std::vector<u8>(data + 22, data + size));

    CFileSystemNode* root = CreateFileSystemNode();
    root->SetVolumeGeometry(0, spc);
    CFileNode* node = CreateFileNode();
    auto* props = CreateNTFSFileProperties();
    props->SetName("f", 1);
    props->m_u64Size = fileSize;
    props->m_wAttributes = compressed ? FILE_ATTR_COMPRESSED : 0;
    props->m_pPackedRuns.reset(CreatePackedDataRuns(&runs));
    node->m_pProperties = props;
    AttachChildNode(root, node);

    static const std::string path = ScratchFilePath();
    RecoveryContext ctx;
    ctx.pDevice = &device;
    RecoverFileCore(ctx, node, path.c_str());
    unlink(path.c_str());
    FreeFileTree(root);
    return 0;
}
