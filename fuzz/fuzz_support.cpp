#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "decode/dynamic_lzw.h"
#include "decode/rle.h"
#include "decode/squeeze.h"
#include "extract/archive_walk.h"
#include "plain_decode.h"
#include "platform/lifetime.h"
#include "platform/pc/console.h"
#include "platform/pc/key_source.h"
#include "platform/pc/pc.h"
#include "platform/pc/scripted_console.h"
#include "platform/text_file.h"
#include "screen/colors.h"
#include "screen/window_text.h"
#include "screen/windows.h"

namespace fuzz {

void Broken(const char* file, int line, const char* condition, std::string_view what) {
    std::fprintf(stderr, "%s:%d: broken invariant: %s (%.*s)\n", file, line, condition,
                 static_cast<int>(what.size()), what.data());
    std::abort();
}

namespace {

// ---- Decoders in memory ---------------------------------------------------------------------

struct DecoderEnd {
    std::string message;
    bool stop;
};
struct OutputCut {};  // the output reached OutputLimit

OutputBytes* decodedOut = nullptr;  // where the memory output hooks put the flushed bytes

void HashWrite(const std::uint8_t* data, std::uint32_t count) {
    const std::uint64_t room = OutputLimit - decodedOut->length;
    decodedOut->add(data, static_cast<std::size_t>(std::min<std::uint64_t>(count, room)));
    if (decodedOut->length == OutputLimit) throw OutputCut{};
}
void NoClose(std::uint32_t) {}
void NoDiscard() {}

}  // namespace

void ResetDecoders() {
    RleState = {0, 0};
    SqueezeNodeCount = 0;
    std::memset(SqueezeTree, 0, sizeof SqueezeTree);
    SqueezeBits = 0;
    SqueezeBitCount = 0;
    std::memset(CrunchStack, 0, sizeof CrunchStack);
    CrunchStackPtr = 0;
    CrunchNibble = -1;
    CrunchFirst = true;
    CrunchOldCode = 0;
    CrunchFinalByte = 0;
    CrunchFreeCount = CrunchMaxAdditions;
    std::memset(LzwPrefix, 0, sizeof LzwPrefix);
    std::memset(LzwSuffix, 0, sizeof LzwSuffix);
    std::memset(LzwStack, 0, sizeof LzwStack);
    std::memset(LzwGroup, 0, sizeof LzwGroup);
    LzwMaxBits = CrunchMaxBits;
    LzwTableLimit = 1 << CrunchMaxBits;
    LzwFreeCode = LzwFirstFree;
    LzwWidth = LzwMinBits;
    LzwMaxCode = (1 << LzwMinBits) - 1;
    LzwClearFlag = 0;
    LzwBitOffset = 0;
    LzwBitSize = 0;
}

Decoded DecodeInMemory(int method, const std::uint8_t* archive, std::size_t archiveSize,
                       std::uint32_t counted, DecodePath path, std::uint8_t rleLast) {
    Decoded result;
    ResetArcIo();
    ResetDecoders();
    AllocateCrunchTable();
    RleState.last = rleLast;
    UseMemoryArchive(archive, archiveSize);
    decodedOut = &result.out;
    ArcSeam.output = {HashWrite, NoClose, NoDiscard};
    ArcSeam.fatal = [](const ArcFailure& f) { throw DecoderEnd{ArcFailureText(f).str(), false}; };
    ArcSeam.stop = [](const ArcFailure& f) { throw DecoderEnd{ArcFailureText(f).str(), true}; };
    OutName = "FUZZ.DAT";
    OpenArchive();
    StartOutBuf();
    try {
        if (path == DecodePath::Walk) {
            ArcHeader header{};
            for (int i = 0; i < 4; ++i) {
                header.bytes[13 + i] = static_cast<std::uint8_t>(counted >> (8 * i));
            }
            ArcMethod = static_cast<std::uint8_t>(method);
            (void)DecodeEntryData(header);
        } else {
            ResetRunningCrc();
            BytesLeft = counted;
            DecodePlain(method);
        }
    } catch (const DecoderEnd& end) {
        (end.stop ? result.stop : result.fatal) = end.message;
    } catch (const OutputCut&) {
        result.cut = true;
    }
    // A cut ends the entry inside a flush, as a failed write would: the buffer is then left as
    // it is, and the CRC is not compared.
    if (!result.cut) {
        try {
            FlushOutBuf();
        } catch (const OutputCut&) {
            result.cut = true;
        }
    }
    if (!result.cut) SyncRunningCrc();
    result.crc = RunningCrc;
    result.bytesLeft = BytesLeft;
    std::size_t remaining = 0;
    while (!InEof) {
        (void)ReadArcByte();
        ++remaining;
    }
    result.consumed = archiveSize - remaining;
    decodedOut = nullptr;
    ResetArcIo();
    return result;
}

// ---- Host directories ---------------------------------------------------------------------------

namespace {

std::string MakeScratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && *base != '\0')
                              ? std::string(base)
                              : std::filesystem::temp_directory_path().string();
    pattern += "/kavfuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        std::perror("kavfuzz: mkdtemp");
        std::abort();
    }
    return buffer.data();
}

std::string scratch;

void RemoveScratch() {
    std::error_code ignored;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

const std::string& ScratchDirectory() {
    if (scratch.empty()) {
        scratch = MakeScratch();
        std::atexit(RemoveScratch);
    }
    return scratch;
}

void EmptyDirectory(const std::string& hostDir) {
    DIR* dir = ::opendir(hostDir.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = hostDir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        } else {
            ::unlink(path.c_str());
        }
    }
}

std::string ReadFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& hostPath, std::string_view bytes) {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> ListEntries(const std::string& hostDir) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(hostDir.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::lstat((hostDir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) name += '/';
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

int OpenDescriptorCount() {
    return static_cast<int>(ListEntries("/proc/self/fd").size()) - 1;  // less the listing's own
}

// ---- The scripted machine -------------------------------------------------------------------

namespace {

void (*machineBody)() = nullptr;
std::string lastOutput;

void MachineProgram() {
    ConsoleInit();
    InitWindowLayer();
    machineBody();
}

}  // namespace

int RunOnScriptedMachine(std::string_view keys, void (*body)()) {
    pc::PowerOn(3, 4);
    std::copy(std::begin(FullColorMap), std::end(FullColorMap), std::begin(ColorMap));
    for (ScreenRecord& s : ScreenTable)
        s = {};
    WindowsActive = false;
    scripted::ScriptedConsole console(keys);
    UseConsoleDevice(&console);
    BreakPressed = false;
    PendingSignal = 0;
    (void)IoResult();
    lastOutput.clear();
    OutputTranscript = &lastOutput;
    machineBody = body;
    const int code = RunProgram(MachineProgram);
    machineBody = nullptr;
    OutputTranscript = nullptr;
    UseConsoleDevice(nullptr);
    return code;
}

const std::string& LastOutput() {
    return lastOutput;
}

}  // namespace fuzz
