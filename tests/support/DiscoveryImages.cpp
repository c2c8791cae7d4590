/*
 * Builds partitioned disk images by handing one shell command line to the system's partitioning
 * and mkfs tools. Each builder first asks Need whether its tools are there, then joins the steps
 * with && and runs them through RunQuiet, so the first failing step ends the build. The partition
 * table is written before the file systems, whose offsets repeat the table's start sectors and
 * must change together with them.
 */
#include "tests/support/DiscoveryImages.h"

#include <cstdlib>
#include <unistd.h>

bool HaveTool(const char* name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/sbin:/usr/sbin";
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find(':', begin);
        if (end == std::string::npos) end = path.size();
        const std::string candidate = path.substr(begin, end - begin) + "/" + name;
        // An empty PATH entry has end equal to begin and is skipped, since it would turn into a
        // probe of the root folder.
        if (end > begin && ::access(candidate.c_str(), X_OK) == 0) return true;
        begin = end + 1;
    }
    return false;
}

bool RunQuiet(const std::string& command) {
    // The parentheses make the redirection cover the whole && chain rather than its last command.
    const std::string full = "PATH=\"$PATH:/sbin:/usr/sbin\"; export MTOOLS_SKIP_CHECK=1; (" + command + ") >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
}

namespace {
bool Need(std::initializer_list<const char*> tools, std::string* why) {
    for (const char* t : tools) {
        if (!HaveTool(t)) {
            *why = std::string(t) + " is not installed";
            return false;
        }
    }
    return true;
}
}  // namespace

bool MakeMbrDiskImage(const std::string& path, std::string* why) {
    if (!Need({"sfdisk", "mkfs.vfat", "mkntfs", "mke2fs", "dd", "truncate"}, why)) return false;
    const std::string ntfs = path + ".ntfs";
    // Units differ: 20480 KiB for mkfs.vfat is the table's 40960 sectors, while the ext3 offset is
    // in bytes, 55296 * 512 = 28311552. NTFS is made in a side file, told its start sector with
    // -p, then copied in; without conv=notrunc dd would cut the image off behind it.
    const std::string cmd =
        "rm -f '" + path + "' && truncate -s 64M '" + path + "' && "
        "printf 'label: dos\\nstart=2048,size=40960,type=c\\nstart=43008,type=5\\n"
        "start=45056,size=8192,type=7\\nstart=55296,size=8192,type=83\\n' | sfdisk -q '" + path + "' && "
        "mkfs.vfat -F 16 -n PHOTOS -i 12345678 --invariant --offset 2048 '" + path + "' 20480 && "
        "rm -f '" + ntfs + "' && truncate -s 4M '" + ntfs + "' && "
        "mkntfs -F -Q -q -s 512 -L NTLBL -p 45056 -H 255 -S 63 '" + ntfs + "' && "
        "dd if='" + ntfs + "' of='" + path + "' bs=512 seek=45056 conv=notrunc && rm -f '" + ntfs + "' && "
        "mke2fs -q -F -t ext3 -I 128 -L E3 -E offset=" + std::to_string(55296ull * 512) + " '" + path + "' 4096";
    if (!RunQuiet(cmd)) {
        *why = "the MBR image could not be built";
        return false;
    }
    return true;
}

bool MakeGptDiskImage(const std::string& path, std::string* why) {
    if (!Need({"sfdisk", "mkfs.vfat", "mke2fs", "truncate"}, why)) return false;
    // One sector per cluster gives the 50000 KiB volume well over the 65525 clusters that FAT32
    // needs.
    const std::string cmd =
        "rm -f '" + path + "' && truncate -s 128M '" + path + "' && "
        "printf 'label: gpt\\n"
        "start=2048,size=131072,type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n"
        "start=133120,size=8192,type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F\\n"
        "start=141312,size=16384,type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\\n"
        "start=159744,size=16384,type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n' | sfdisk -q '" + path + "' && "
        "mkfs.vfat -F 32 -s 1 -n GPTFAT -i 12345678 --invariant --offset 2048 '" + path + "' 50000 && "
        "mke2fs -q -F -t ext2 -I 128 -b 1024 -L GPTEXT -E offset=" + std::to_string(159744ull * 512) + " '" + path +
        "' 8192";
    if (!RunQuiet(cmd)) {
        *why = "the GPT image could not be built";
        return false;
    }
    return true;
}
