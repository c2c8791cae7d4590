// A sliced disk image made from the input in a private temporary folder (the index file, the
// slices and the slice list), then opened, checked and read as the roads read it. Everything in
// the files is hostile: no read may fail outside the device's range, overrun a buffer or hang.
//
// Input: byte 0: bits 0-2 the number of slices (up to 5), bit 6 LF-only list lines, bit 7 one
// list line fewer; then a u16 length and that many bytes of the index file; then for each slice a
// u16 length and its bytes. What is left is appended to the list as one more line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "storage/ImageFileDeviceWithDecompress.h"

namespace {

// A private folder for one input, emptied and removed when the input is done.
class Folder {
public:
    Folder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/sv_image_fuzz_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) std::abort();
        m_path = buffer.data();
    }
    ~Folder() {
        for (const char* name : {"f.vmk", "f.vmh"}) ::unlink(File(name).c_str());
        for (u32 k = 0; k < 5; ++k) ::unlink(File("f.part" + std::to_string(k) + ".vmg").c_str());
        ::rmdir(m_path.c_str());
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const u8* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

size_t TakeLength(const uint8_t*& data, size_t& size) {
    if (size < 2) return 0;
    size_t n = static_cast<size_t>(data[0] | (data[1] << 8));
    data += 2;
    size -= 2;
    if (n > size) n = size;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const u8 flags = data[0];
    ++data;
    --size;
    const u32 slices = (flags & 7) % 6;
    const Folder folder;
    const std::string index = folder.File("f.vmk");
    const size_t indexSize = TakeLength(data, size);
    WriteFile(index, data, indexSize);
    data += indexSize;
    size -= indexSize;
    std::string list;
    for (u32 k = 0; k < slices; ++k) {
        const std::string slice = folder.File("f.part" + std::to_string(k) + ".vmg");
        const size_t n = TakeLength(data, size);
        WriteFile(slice, data, n);
        data += n;
        size -= n;
        if ((flags & 0x80) != 0 && k + 1 == slices) break;
        list += slice + ((flags & 0x40) != 0 ? "\n" : "\r\n");
    }
    list.append(reinterpret_cast<const char*>(data), size);
    WriteFile(folder.File("f.vmh"), reinterpret_cast<const u8*>(list.data()), list.size());

    CImageFileDeviceWithDecompress image(index.c_str());
    image.CheckSliceFiles();
    char name[260];
    image.GetSourceName(name);
    if (std::memchr(name, '\0', sizeof name) == nullptr) std::abort();
    image.GetSourceHeadCount();
    const u64 sectors = image.GetSectorCount();
    if (sectors % 256 != 0) std::abort();
    std::vector<u8> buffer(1000 * 512);
    // The first blocks in the scan's 1000-sector steps, a read across a block edge, and one
    // past the end.
    for (u64 s = 0; s < sectors && s < 3000; s += 1000) {
        if (!image.ReadSectors(buffer.data(), s, 1000 <= sectors ? 1000 : sectors)) std::abort();
    }
    if (sectors > 300) {
        if (!image.ReadSectors(buffer.data(), 250, 10)) std::abort();
    }
    if (image.ReadSectors(buffer.data(), sectors, 1)) std::abort();
    return 0;
}
