// The run-time's text files: write statements fill the file's 128-byte buffer and hand it to
// the bound driver; ReadLn takes a line from the input driver's buffer.
#include "platform/text_file.h"

#include <string>

#include "platform/lifetime.h"

TextFile Output;
TextFile Input;
std::string* OutputTranscript = nullptr;

namespace {

// A driver routine's non-zero result is the platform's I/O check failing.
void Check(int result) {
    if (result != 0) RunError(result);
}

void RequireOutput(const TextFile& f) {
    if (f.mode != TextMode::Output) RunError(FileNotOpenForOutput);
}

void PutByte(TextFile& f, char c) {
    if (&f == &Output && OutputTranscript != nullptr) *OutputTranscript += c;
    f.buffer[f.bufPos++] = c;
    if (f.bufPos == TextFile::BufferSize) Check(f.inOutFunc(f));
}

}  // namespace

void OpenText(TextFile& f, TextMode mode) {
    f.mode = mode;
    f.bufPos = 0;
    f.bufEnd = 0;
    if (f.openFunc != nullptr) {
        const int result = f.openFunc(f);
        if (result != 0) {
            f.mode = TextMode::Closed;
            RunError(result);
        }
    }
}

namespace textio {

void PutText(TextFile& f, std::string_view text) {
    RequireOutput(f);
    for (const char c : text)
        PutByte(f, c);
}

void PutChar(TextFile& f, char c) {
    RequireOutput(f);
    PutByte(f, c);
}

void PutNumber(TextFile& f, long long n) {
    PutText(f, std::to_string(n));
}

void EndStatement(TextFile& f) {
    RequireOutput(f);
    if (f.flushFunc != nullptr) Check(f.flushFunc(f));
}

}  // namespace textio

void ReadLn(ShortStr& line) {
    if (Input.mode != TextMode::Input) RunError(FileNotOpenForInput);
    std::string text;
    for (;;) {
        if (Input.bufPos >= Input.bufEnd) {
            Check(Input.inOutFunc(Input));
            if (Input.bufEnd == 0) break;  // the driver has nothing more: end of the input
        }
        const char c = Input.buffer[Input.bufPos++];
        if (c == '\n') break;
        if (c != '\r') text += c;
    }
    line = text;  // cut to the line's declared maximum
}
