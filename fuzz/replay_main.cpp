// The replay mode of the fuzz targets in the normal build: feeds each saved input (files, or
// every file below the directories given) to the same LLVMFuzzerTestOneInput, once. A broken
// invariant aborts and a sanitizer reports as it would under the fuzzer; a run that finds no
// input at all fails, so a replay test cannot pass by having nothing to do.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

bool Replay(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    // A copy of exactly the input's size, so a read past its end is caught as under the fuzzer.
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    std::uint8_t* copy = data.empty() ? nullptr : new std::uint8_t[data.size()];
    if (copy != nullptr) std::copy(data.begin(), data.end(), copy);
    LLVMFuzzerTestOneInput(copy, data.size());
    delete[] copy;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg = argv[i];
        std::error_code error;
        if (std::filesystem::is_directory(arg, error)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        } else if (std::filesystem::exists(arg, error)) {
            files.push_back(arg);
        }
    }
    std::sort(files.begin(), files.end());
    int replayed = 0;
    for (const auto& file : files) {
        if (!Replay(file)) return 1;
        ++replayed;
    }
    std::printf("replayed %d inputs\n", replayed);
    if (replayed == 0) {
        std::fprintf(stderr, "replay: no input found\n");
        return 1;
    }
    return 0;
}
