// ManPageExamples: the command lines of a manual page's EXAMPLES section, as the tests that run
// them read it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The literal blocks of the EXAMPLES section (the lines between .nf and .fi, each ending in a
// newline), with "\-" as "-" and "\e" as "\".
inline std::vector<std::string> ManPageExamples(const std::filesystem::path& page) {
    std::ifstream in(page);
    std::vector<std::string> examples;
    bool inExamples = false, inLiteral = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0) inExamples = line == ".SH EXAMPLES";
        if (!inExamples) continue;
        if (line == ".nf") {
            inLiteral = true;
            examples.emplace_back();
        } else if (line == ".fi") {
            inLiteral = false;
        } else if (inLiteral) {
            std::string text;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    (line[i + 1] == '-' || line[i + 1] == 'e')) {
                    text += line[i + 1] == '-' ? '-' : '\\';
                    ++i;
                } else {
                    text += line[i];
                }
            }
            examples.back() += text + "\n";
        }
    }
    return examples;
}
