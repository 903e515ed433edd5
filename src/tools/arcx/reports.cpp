#include "tools/arcx/reports.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/arcx/arcx.h"
#include "tools/arcx/entry_output.h"
#include "tools/arcx/progress.h"

thread_local char HostFailureText[ShortStr::Capacity + 64];
thread_local ArcStatus EngineFailure;
thread_local int ArchiveStatus = ArcxOk;
thread_local CapturedOutput* Capture = nullptr;

namespace {

void Captured(OutputStream stream, std::string_view text) {
    Capture->bytes += text;
    Capture->pieces.push_back({stream, Capture->bytes.size()});
}

void WriteErr(std::string_view text) {
    ClearProgress();  // a message stands on a line of its own
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stderr);
    // Messages nobody reads any more end the run, as a closed pipe would have; other failures
    // of standard error cannot be told anywhere.
    if (written != text.size() && errno == EPIPE) EndOnClosedPipe();
}

void WriteOut(std::string_view text) {
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    CheckStandardOutput(written == text.size() ? 0 : EOF);
}

}  // namespace

void PutOut(std::string_view text) {
    SettleHandedEntry();  // the entry the namer names is said before anything after it
    if (Capture != nullptr) return Captured(OutputStream::Out, text);
    WriteOut(text);
}

void PutErr(std::string_view text) {
    SettleHandedEntry();
    if (Capture != nullptr) return Captured(OutputStream::Err, text);
    WriteErr(text);
}

void PutTableBreak() {
    if (Capture != nullptr) return Captured(OutputStream::TableBreak, "");
    if (!FirstArchive) WriteOut("\n");
}

void WriteCaptured(const CapturedOutput& record, bool& tableWritten) {
    std::size_t at = 0;
    for (const OutputPiece& piece : record.pieces) {
        const std::string_view text(record.bytes.data() + at, piece.end - at);
        at = piece.end;
        switch (piece.stream) {
            case OutputStream::Out:
                WriteOut(text);
                break;
            case OutputStream::Err:
                WriteErr(text);
                break;
            case OutputStream::TableBreak:
                if (tableWritten) WriteOut("\n");
                tableWritten = true;
                break;
        }
    }
}

void Note(int status) {
    if (status > ArcxStatus) ArcxStatus = status;
    if (status > ArchiveStatus) ArchiveStatus = status;
}

void Report(const char* what) {
    char line[ShortStr::Capacity * 4 + 512];
    const int n =
        ShownEntry.empty()
            ? std::snprintf(line, sizeof line, "arcx: %s: %s\n", ShownArchive.c_str(), what)
            : std::snprintf(line, sizeof line, "arcx: %s: %s: %s\n", ShownArchive.c_str(),
                            ShownEntry.c_str(), what);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof line) {
        PutErr(std::string_view(line, static_cast<std::size_t>(n)));
        return;
    }
    // An archive's path longer than the line: put together piece by piece.
    std::string whole = "arcx: " + ShownArchive + ": ";
    if (!ShownEntry.empty()) whole += ShownEntry + ": ";
    whole += what;
    whole += '\n';
    PutErr(whole);
}

void ReportFormatted(const char* format, ...) {
    char what[ShortStr::Capacity + 160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    Report(what);
}

bool HostFailure(const char* what, int err) {
    std::snprintf(HostFailureText, sizeof HostFailureText, "%s: %s", what, std::strerror(err));
    return false;
}

const char* FailureWords(const ArcStatus& failure) {
    thread_local char words[64];
    switch (failure.failure) {
        case ArcFailureKind::InvalidHeader:
            return "missing or invalid header";
        case ArcFailureKind::InvalidDecodeTree:
            return "has an invalid decode tree";
        case ArcFailureKind::StackOverflow:
            return "Stack overflow";
        case ArcFailureKind::InputFailed:
        case ArcFailureKind::OutputFailed:
            return HostFailureText;
        case ArcFailureKind::NoMemory:
            return "out of memory";
        case ArcFailureKind::None:
        case ArcFailureKind::CodeWidth:
            break;
    }
    std::snprintf(words, sizeof words, "packed with %d bits, I can only handle 12",
                  failure.codeWidth);
    return words;
}
