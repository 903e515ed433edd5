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
#include <memory>
#include <span>

#include "arc/arc_io.h"
#include "decode/crunch.h"
#include "decode/decode_context.h"
#include "decode/dynamic_lzw.h"
#include "decode/rle.h"
#include "decode/squeeze.h"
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

// The output of one input, followed up to OutputLimit bytes: the write that reaches the limit
// fails, so that the engine cuts the input and the decoder ends by itself.
class LimitedSink final : public ArcSink {
  public:
    explicit LimitedSink(OutputBytes& out) : out_(out) {}
    bool Write(const std::uint8_t* data, std::uint32_t count) override {
        const std::uint64_t room = OutputLimit - out_.length;
        out_.add(data, static_cast<std::size_t>(std::min<std::uint64_t>(count, room)));
        return out_.length < OutputLimit;
    }
    bool Close(std::uint32_t) override { return true; }
    void Discard() override {}

  private:
    OutputBytes& out_;
};

// The one context of the process, taken at the first input and reused for every one after.
DecodeContext& Context() {
    static const std::unique_ptr<DecodeContext> context = NewDecodeContext();
    if (context == nullptr) Broken(__FILE__, __LINE__, "NewDecodeContext()", "no memory");
    return *context;
}

}  // namespace

void ResetDecoders(DecodeContext& c) {
    c.rle = RleStateRecord{};
    SqueezeStateRecord& sq = c.squeeze;
    sq.SqueezeNodeCount = 0;
    std::memset(sq.SqueezeTree, 0, sizeof sq.SqueezeTree);
    sq.SqueezeBits = 0;
    sq.SqueezeBitCount = 0;
    CrunchStateRecord& cr = c.crunch;
    std::memset(cr.CrunchStack, 0, sizeof cr.CrunchStack);
    cr.CrunchStackPtr = 0;
    cr.CrunchNibble = -1;
    cr.CrunchFirst = true;
    cr.CrunchOldCode = 0;
    cr.CrunchFinalByte = 0;
    cr.CrunchFreeCount = CrunchMaxAdditions;
    LzwStateRecord& lzw = c.lzw;
    std::memset(lzw.LzwPrefix, 0, sizeof lzw.LzwPrefix);
    std::memset(lzw.LzwSuffix, 0, sizeof lzw.LzwSuffix);
    std::memset(lzw.LzwStack, 0, sizeof lzw.LzwStack);
    std::memset(lzw.LzwGroup, 0, sizeof lzw.LzwGroup);
    lzw.LzwMaxBits = LzwMethod8Bits;
    lzw.LzwTableLimit = 1 << LzwMethod8Bits;
    lzw.LzwFreeCode = LzwFirstFree;
    lzw.LzwWidth = LzwMinBits;
    lzw.LzwMaxCode = (1 << LzwMinBits) - 1;
    lzw.LzwClearFlag = 0;
    lzw.LzwBitOffset = 0;
    lzw.LzwBitSize = 0;
}

Decoded DecodeInMemory(int method, const std::uint8_t* archive, std::size_t archiveSize,
                       std::uint32_t counted, DecodePath path, std::uint8_t rleLast) {
    Decoded result;
    DecodeContext& c = Context();
    ResetDecoders(c);
    c.rle.last = rleLast;
    MemorySource source(std::span<const std::uint8_t>(archive, archiveSize));
    LimitedSink sink(result.out);
    c.in.source = &source;
    c.out.sink = &sink;
    c.out.OutName = "FUZZ.DAT";
    c.out.FlushInProgress = false;
    (void)OpenArchive(c);
    StartOutBuf(c);
    const ArcStatus status = DecodeCounted(
        c, method, counted, path == DecodePath::Walk ? DecodeKernel::Fast : DecodeKernel::Plain);
    FlushOutBuf(c);
    // A cut ends the entry at the write that reached the limit: the input is cut there, so where
    // the reader stopped and the CRC are not compared.
    result.cut = !c.failure.ok();
    if (result.cut) {
        FUZZ_CHECK(
            c.failure.failure == ArcFailureKind::OutputFailed && result.out.length == OutputLimit,
            "a hook failed before the output limit");
    } else if (!status.ok()) {
        const std::string message = ArcFailureText(status, ShortStr(""), c.out.OutName).str();
        (status.failure == ArcFailureKind::CodeWidth ? result.stop : result.fatal) = message;
    }
    result.crc = c.out.RunningCrc;
    result.bytesLeft = c.in.BytesLeft;
    result.consumed = static_cast<std::size_t>(ArcOffset(c));
    c.in.source = nullptr;  // both end here
    c.out.sink = nullptr;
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
