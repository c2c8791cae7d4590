// Times the disk-image copy page against the bare writer in the same run: a 2 GiB source file in
// the page cache copied uncompressed into a sliced image, once through the copy page offscreen
// (its clock, free-space watch and event pumping after every block) and once through WriteImage
// with a callback that does nothing. Each runs three times; the best of each is compared (target:
// the page keeps at least 0.95 of the writer's throughput).
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "storage/CompressController.h"
#include "storage/ImageFileDevice.h"
#include "ui/tools/ImageDiskRunDlg.h"
#include "ui/tools/ToolPrompter.h"

namespace {

constexpr u64 kSourceBytes = 2ull << 30;

double BestSeconds(const std::function<void()>& f) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

class SilentPrompter : public IToolPrompter {
public:
    int MessageBox(QWidget*, const QString&, u32) override { return PROMPT_ANSWER_NO; }
    QString SaveFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString OpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
};

void Configure(CCompressController& c, IStorageDevice* source, const std::string& index) {
    c.SetSource(source, "bench", 0, source->GetSectorCount(), 255);
    c.SetCompressionMethod(0);
    c.SetCompressionLevel(0);
    c.SetSliceSize(0x7FFFF8);
    c.SetImagePath(index.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sv_image_copy_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    const std::string source = folder + "/source.img";
    {
        // Incompressible bytes, so neither side gains from a smart path; written once and read
        // again from the page cache.
        std::vector<u8> chunk(8 << 20);
        std::mt19937_64 rng(7);
        for (size_t i = 0; i + 8 <= chunk.size(); i += 8) {
            const u64 v = rng();
            std::memcpy(chunk.data() + i, &v, 8);
        }
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (u64 done = 0; done < kSourceBytes; done += chunk.size()) {
            chunk[0] = static_cast<u8>(done >> 23);
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
                std::perror("write");
                return 1;
            }
        }
        ::close(fd);
    }
    CImageFileDevice device(source.c_str());
    auto clean = [&] {
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename() != "source.img") std::filesystem::remove(e.path());
    };

    int pageResult = 0;
    const double page = BestSeconds([&] {
        clean();
        SilentPrompter prompter;
        CImageDiskRunDlg run(&prompter);
        run.SetWatch(kSourceBytes >> 20);
        run.GetFolderFreeMB(folder + "/page.vmk");
        Configure(*run.Controller(), &device, folder + "/page.vmk");
        pageResult = run.Controller()->WriteImage(&run);
    });
    int writerResult = 0;
    const double writer = BestSeconds([&] {
        clean();
        CCompressController c;
        ICompressCallBack nothing;
        Configure(c, &device, folder + "/writer.vmk");
        writerResult = c.WriteImage(&nothing);
    });
    clean();
    std::filesystem::remove_all(folder);
    const double mib = static_cast<double>(kSourceBytes) / (1 << 20);
    std::printf("copy page        %8.3f s  %8.1f MiB/s\n", page, mib / page);
    std::printf("writer alone     %8.3f s  %8.1f MiB/s\n", writer, mib / writer);
    std::printf("throughput ratio %.3f (target at least 0.95)\n", writer / page);
    if (pageResult != 1 || writerResult != 1) {
        std::fprintf(stderr, "a copy failed\n");
        return 1;
    }
    return 0;
}
