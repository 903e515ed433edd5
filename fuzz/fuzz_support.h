// What the fuzz targets share: a check that stops the run on a broken invariant, the decoders
// driven over an entry held in memory (through the walk's fast kernels and through the plain
// decoders) with the bytes they write, and a scripted machine with a temporary drive
// for the targets that run the real screen and the real files.
//
// A failure of the data, method 8's width stop or a halt is a normal outcome for an input, never
// a finding: each ends that input, and the decoders' state is set back, so that the next input
// starts as a freshly started program would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DecodeContext;

// A broken invariant: names it on standard error and aborts, which libFuzzer reports as a crash
// with the input, and the replay run as a failed test.
#define FUZZ_CHECK(condition, what)                                               \
    do {                                                                          \
        if (!(condition)) ::fuzz::Broken(__FILE__, __LINE__, #condition, (what)); \
    } while (false)

namespace fuzz {

[[noreturn]] void Broken(const char* file, int line, const char* condition, std::string_view what);

// The bytes of an output stream, up to OutputLimit of them.
struct OutputBytes {
    std::vector<std::uint8_t> bytes;
    std::uint64_t length = 0;
    void add(const std::uint8_t* data, std::size_t count) {
        bytes.insert(bytes.end(), data, data + count);
        length += count;
    }
    void add(std::uint8_t b) {
        bytes.push_back(b);
        ++length;
    }
    friend bool operator==(const OutputBytes&, const OutputBytes&) = default;
};

// Outputs are followed this far: damaged data can ask for gigabytes (a squeeze symbol is a run
// of up to 32,766 bytes), and the bytes beyond add nothing that the first ones do not show.
inline constexpr std::uint64_t OutputLimit = 3 * 8192 / 2;  // one buffer flush and a half

// How one entry's decoding ended.
struct Decoded {
    OutputBytes out;           // the bytes the decoder put, in order, up to OutputLimit
    bool cut = false;          // the output reached OutputLimit and the decoding was stopped there
    std::uint16_t crc = 0;     // RunningCrc after the last byte
    std::string fatal;         // the damaged-data message, when the decoder failed on the data
    std::string stop;          // method 8's width line, when the entry has another width
    std::size_t consumed = 0;  // archive bytes the reader has taken (where the next header is)
    std::uint32_t bytesLeft = 0;
};

enum class DecodePath {
    Walk,   // DecodeEntryData, exactly as the archive walk runs the method
    Plain,  // the plain decoder of the method (RleExpandByte per byte, DecodeSqueezedPlain, ...)
};

// Runs method (3 to 9) over an archive held in memory whose first counted bytes are the entry's
// data (the rest stands for what follows the entry), on the process's one decoding context. The
// decoder state of earlier inputs is cleared first (the LZW tables included), so every input
// decodes the same way on its own. rleLast is the run-length stage's last byte left by an
// earlier entry.
Decoded DecodeInMemory(int method, const std::uint8_t* archive, std::size_t archiveSize,
                       std::uint32_t counted, DecodePath path, std::uint8_t rleLast = 0);

// Clears every decoder's state in the context to that of a freshly started program.
void ResetDecoders(DecodeContext& c);

// A temporary host directory made once per process (under TMPDIR), removed at exit.
const std::string& ScratchDirectory();
// Removes every entry below a host directory (not the directory itself).
void EmptyDirectory(const std::string& hostDir);
// The bytes of a host file ("" when it is missing), and a host file made to hold bytes.
std::string ReadFile(const std::string& hostPath);
void WriteFile(const std::string& hostPath, std::string_view bytes);
// The entries of a host directory, sorted; directories get a trailing '/'.
std::vector<std::string> ListEntries(const std::string& hostDir);
// The number of descriptors the process holds open (a run that leaks a file raises it).
int OpenDescriptorCount();

// Switches on a fresh 80 x 25 colour machine with a scripted keyboard, starts the console and
// window layers as the installer does, and runs body as the program through RunProgram. Returns
// the exit code. The keys follow the scripted console's syntax; when they run out the run ends.
int RunOnScriptedMachine(std::string_view keys, void (*body)());
// What the last RunOnScriptedMachine wrote to the standard output, and the screen it left.
const std::string& LastOutput();

}  // namespace fuzz
