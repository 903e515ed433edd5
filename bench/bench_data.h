// Realistic inputs for the decoder benchmarks, the same on every run: English-like text (words
// of a fixed vocabulary with Zipf-like frequencies, punctuation and line breaks) and binary data
// shaped like a DOS program (code-like bytes, tables of small numbers, zero-filled stretches,
// runs for the run-length stage).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench_data {

inline std::vector<std::uint8_t> Text(std::size_t size) {
    static const char* const Words[] = {
        "the",    "of",      "and",          "to",        "a",       "in",
        "is",     "it",      "you",          "that",      "he",      "was",
        "for",    "on",      "are",          "with",      "as",      "his",
        "they",   "be",      "at",           "one",       "have",    "this",
        "from",   "or",      "had",          "by",        "word",    "but",
        "what",   "some",    "we",           "can",       "out",     "other",
        "were",   "all",     "there",        "when",      "up",      "use",
        "your",   "how",     "said",         "an",        "each",    "she",
        "which",  "do",      "their",        "time",      "if",      "will",
        "way",    "about",   "many",         "then",      "them",    "write",
        "would",  "like",    "so",           "these",     "her",     "long",
        "make",   "thing",   "see",          "him",       "two",     "has",
        "look",   "more",    "day",          "could",     "go",      "come",
        "did",    "number",  "sound",        "no",        "most",    "people",
        "my",     "over",    "know",         "water",     "than",    "call",
        "first",  "who",     "may",          "down",      "side",    "been",
        "now",    "find",    "installation", "directory", "program", "configuration",
        "memory", "printer", "keyboard",     "screen",    "disk",    "file",
        "alarm",  "options", "press"};
    constexpr int WordCount = sizeof(Words) / sizeof(Words[0]);
    std::mt19937 rng(20261220);
    std::vector<std::uint8_t> out;
    out.reserve(size + 32);
    int column = 0;
    while (out.size() < size) {
        // Zipf-like: small indices far more often.
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        const int index = static_cast<int>(WordCount * u * u * u) % WordCount;
        std::string word = Words[index];
        if (rng() % 12 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        if (rng() % 15 == 0) word += rng() % 3 == 0 ? "." : ",";
        for (const char c : word)
            out.push_back(static_cast<std::uint8_t>(c));
        column += static_cast<int>(word.size()) + 1;
        if (column > 70) {
            out.push_back('\r');
            out.push_back('\n');
            column = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(size);
    return out;
}

inline std::vector<std::uint8_t> Binary(std::size_t size) {
    std::mt19937 rng(1989);
    std::vector<std::uint8_t> out;
    out.reserve(size + 4096);
    static const std::uint8_t Opcodes[] = {0x8B, 0x89, 0xE8, 0x50, 0x53, 0x5B, 0x58, 0xB8,
                                           0x74, 0x75, 0xEB, 0xC3, 0x83, 0x3D, 0xCD, 0x21};
    // 64 instructions of 1 to 5 bytes: an opcode and operands from a few registers and offsets.
    std::vector<std::vector<std::uint8_t>> repertoire(64);
    for (auto& op : repertoire) {
        op.push_back(Opcodes[rng() % 16]);
        for (int n = static_cast<int>(rng() % 5); n > 0; --n) {
            op.push_back(static_cast<std::uint8_t>(rng() % 8 == 0 ? rng() : rng() % 16));
        }
    }
    while (out.size() < size) {
        switch (rng() % 8) {
            case 0:  // code-like: instructions from a small repertoire, Zipf-like
            case 4:
            case 5:
                for (int i = 0; i < 150; ++i) {
                    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
                    const auto& op = repertoire[static_cast<std::size_t>(64 * u * u)];
                    out.insert(out.end(), op.begin(), op.end());
                }
                break;
            case 1:  // a table of 16-bit numbers growing slowly
            case 6:
                for (int i = 0, v = static_cast<int>(rng() % 1000); i < 200;
                     ++i, v += static_cast<int>(rng() % 4)) {
                    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
                    out.push_back(static_cast<std::uint8_t>(v >> 8));
                }
                break;
            case 2:  // zero fill and runs
                out.insert(out.end(), 64 + rng() % 600,
                           static_cast<std::uint8_t>(rng() % 3 ? 0 : 0xFF));
                break;
            default:  // packed data that does not compress
                for (int i = 0; i < 300; ++i)
                    out.push_back(static_cast<std::uint8_t>(rng()));
                break;
        }
    }
    out.resize(size);
    return out;
}

// Half text, half binary, interleaved in stretches of 64 KB.
inline std::vector<std::uint8_t> Mixed(std::size_t size) {
    const auto text = Text(size / 2 + 65536);
    const auto binary = Binary(size / 2 + 65536);
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (std::size_t at = 0; out.size() < size; at += 65536) {
        out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                   text.begin() + static_cast<std::ptrdiff_t>(at + 65536));
        out.insert(out.end(), binary.begin() + static_cast<std::ptrdiff_t>(at),
                   binary.begin() + static_cast<std::ptrdiff_t>(at + 65536));
    }
    out.resize(size);
    return out;
}

}  // namespace bench_data
