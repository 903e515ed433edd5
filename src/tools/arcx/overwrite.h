// The question before x replaces an existing file: asked on the terminal, answered by -o and
// -n or by an earlier A (all) or N (none).
#pragma once

#include <string>

// true when the file of the current entry, which exists, is to be replaced.
bool MayReplace();

// Asked on the terminal itself, /dev/tty, so that it is seen whatever standard error is and
// answered whatever standard input is (it may be the archive).
enum class ReplaceAnswer {
    Yes,          // y: replace this file
    No,           // n: keep it
    All,          // A: replace it and every later one
    None,         // N: keep it and every later one
    NoMoreInput,  // end of input: keep it, and answer no for the rest of the run
};
extern int QuestionInput;   // where answers are read (/dev/tty); -1: no one to ask
extern int QuestionOutput;  // where the question is written (the same terminal)

// Opens /dev/tty for the question when the run is interactive (standard input, output or error
// is a terminal); otherwise, and without a terminal, leaves no one to ask.
void OpenQuestionTerminal();
// Writes question, reads one line of answer; an answer it does not know asks again.
ReplaceAnswer AskQuestion(const std::string& question);
