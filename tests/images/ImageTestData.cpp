/*
 * Makes repeatable test bytes in memory and runs outside tools as child processes. The two meet in
 * the JPEG kind, where a tool writes a picture to the given folder and the bytes are read back
 * from there. A tool that cannot run gives false or an empty vector, so a test can skip or fail
 * with its own message.
 */
#include "tests/images/ImageTestData.h"

#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ScratchFolder.h"

const char* TestDataName(TestData kind) {
    switch (kind) {
    case TestData::Zeros: return "zeros";
    case TestData::Random: return "random";
    case TestData::Text: return "text";
    case TestData::Jpeg: return "jpeg";
    }
    return "?";
}

bool RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const char* devnull = "/dev/null";
        // Only the child's output is silenced; error messages still reach the test log.
        FILE* out = freopen(devnull, "w", stdout);
        (void)out;
        execvp(args[0], args.data());
        // Reached only when the program could not be started. _exit keeps the child from running
        // the test program's exit handlers.
        _exit(127);
    }
    int status = 0;
    // Tries again when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HaveProgram(const std::string& name) {
    // The name becomes part of a shell command, so it must be a plain word.
    return RunProgram({"sh", "-c", "command -v " + name});
}

std::vector<u8> MakeTestData(TestData kind, size_t size, const std::string& folder) {
    std::vector<u8> bytes(size);
    switch (kind) {
    case TestData::Zeros: break;
    case TestData::Random: {
        std::mt19937_64 rng(12345);
        for (size_t i = 0; i < size; i += 8) {
            const u64 v = rng();
            // The inner bound handles sizes that are not a multiple of eight.
            for (size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<u8>(v >> (8 * k));
        }
        break;
    }
    case TestData::Text: {
        static const char* const kWords[] = {"recovery ", "sector ", "image ", "block ", "photo ", "folder\n",
                                             "the ", "of ", "card ", "deleted "};
        std::mt19937 rng(7);
        size_t at = 0;
        while (at < size) {
            const char* w = kWords[rng() % 10];
            for (const char* c = w; *c != '\0' && at < size; ++c) bytes[at++] = static_cast<u8>(*c);
        }
        break;
    }
    case TestData::Jpeg: {
        const std::string path = folder + "/plasma.jpg";
        if (!RunProgram({"convert", "-seed", "3", "-size", "400x300", "plasma:", "-quality", "90", path})) return {};
        const std::vector<u8> jpeg = ReadWholeFile(path);
        if (jpeg.empty()) return {};
        // Starts the picture over until the block is full.
        for (size_t i = 0; i < size; ++i) bytes[i] = jpeg[i % jpeg.size()];
        break;
    }
    }
    return bytes;
}
