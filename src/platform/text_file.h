// The run-time's text files: the standard output and input as buffered text files with a
// driver of four routines (open, in-out, flush, close), so that the window layer can bind its
// own driver to the standard output and give it back to the console layer at the end.
//
// Write and WriteLn are the run-time's write statements: each item goes into the file's
// 128-character buffer, the in-out routine runs whenever the buffer is full, and the flush
// routine runs at the end of every statement. A routine's non-zero result is a run-time error
// (the platform's I/O check on screen writes).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/short_str.h"

struct TextFile;
using TextRoutine = int (*)(TextFile& f);  // result: 0 or a DOS/run-time error code

enum class TextMode : std::uint8_t { Closed, Input, Output };

struct TextFile {
    static constexpr int BufferSize = 128;  // the file's own buffer, fixed by the run-time

    TextMode mode = TextMode::Closed;  // set by the open routine's caller
    int bufPos = 0;                    // next free (output) or next unread (input) position
    int bufEnd = 0;                    // input: bytes held in buffer
    TextRoutine openFunc = nullptr;    // binds inOutFunc/flushFunc for the mode
    TextRoutine inOutFunc = nullptr;   // writes (output) or fills (input) the buffer
    TextRoutine flushFunc = nullptr;   // end of every write statement
    TextRoutine closeFunc = nullptr;
    std::string name;              // empty for the console and the window driver
    char buffer[BufferSize] = {};  // the file's own buffer
};

extern TextFile Output;  // the standard output
extern TextFile Input;   // the standard input

// When set, every character written to the standard output is also appended here (the tests'
// transcript of what the program said, independent of where it landed on the screen).
extern std::string* OutputTranscript;

// Run-time error codes of the text files, as the original run-time numbers them.
inline constexpr int FileNotOpenForInput = 104;
inline constexpr int FileNotOpenForOutput = 105;

// Opens f for output or input through its open routine (Rewrite/Reset of the run-time).
void OpenText(TextFile& f, TextMode mode);

// One write statement on the standard output. Items: texts (string_view, ShortStr, const
// char*), single characters (char) and integers (written in decimal without padding).
namespace textio {
void PutText(TextFile& f, std::string_view text);
void PutChar(TextFile& f, char c);
void PutNumber(TextFile& f, long long n);
void EndStatement(TextFile& f);  // flush routine and the platform's I/O check
inline void PutItem(TextFile& f, std::string_view s) {
    PutText(f, s);
}
inline void PutItem(TextFile& f, const ShortStr& s) {
    PutText(f, s.view());
}
inline void PutItem(TextFile& f, const char* s) {
    PutText(f, s);
}
inline void PutItem(TextFile& f, const std::string& s) {
    PutText(f, s);
}
inline void PutItem(TextFile& f, char c) {
    PutChar(f, c);
}
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) void PutItem(TextFile& f, T n) {
    PutNumber(f, static_cast<long long>(n));
}
}  // namespace textio

template <typename... Items>
void Write(const Items&... items) {
    (textio::PutItem(Output, items), ...);
    textio::EndStatement(Output);
}
template <typename... Items>
void WriteLn(const Items&... items) {
    (textio::PutItem(Output, items), ...);
    textio::PutText(Output, "\r\n");
    textio::EndStatement(Output);
}

// ReadLn on the standard input: one line, without its end, cut to the ShortStr's maximum.
// The console driver reads it with echo (the console layer); a failure is a run-time
// error.
void ReadLn(ShortStr& line);
