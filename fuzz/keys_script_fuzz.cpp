// The --keys script parser on arbitrary scripts.
//
// Input: the script itself.
//
// Invariants: an accepted script gives only keys the terminal's decoder gives for some bytes a
// terminal sends (the set is gathered once from the decoder itself: every byte, ESC with every
// byte, the CSI and SS3 sequences, every character of the code page in UTF-8), and the same keys
// again when they are written back as a script of names and quoted text; a refused script says
// why and names a character inside it ("... at character N", 1 <= N <= its length); a second
// reading gives the same answer.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/cp437.h"
#include "platform/pc/key_translation.h"
#include "platform/pc/unattended.h"
#include "platform/utf8.h"

namespace {

std::set<PcKey> decodable;
std::map<PcKey, std::string> nameOf;  // the script's name for each key that has one

void Decode(std::string_view bytes) {
    const KeyDecode d = DecodeTerminalKey(bytes, true);
    if (d.status == KeyDecode::Key) decodable.insert(d.key);
}

void GatherKeys() {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        Decode(std::string(1, c));
        Decode(std::string("\x1B") + c);
        Decode(std::string("\x1B[") + c);
        Decode(std::string("\x1BO") + c);
        Decode(std::string("\x1B[[") + c);
    }
    for (int n = 0; n < 100; ++n)
        Decode("\x1B[" + std::to_string(n) + "~");
    for (int b = 0; b < 256; ++b) {
        std::string utf8;
        AppendUtf8(utf8, Cp437TextChar(static_cast<std::uint8_t>(b)));
        Decode(utf8);
        utf8.clear();
        AppendUtf8(utf8, Cp437ToUnicode[b]);
        Decode(utf8);
    }
    std::vector<std::string> names = {"Enter", "Esc",  "Tab",   "Backspace", "Space", "Up",
                                      "Down",  "Left", "Right", "Home",      "End",   "PgUp",
                                      "PgDn",  "Ins",  "Del",   "Ctrl-C"};
    for (int n = 1; n <= 12; ++n)
        names.push_back("F" + std::to_string(n));
    for (const std::string& name : names) {
        std::string error;
        const auto keys = unattended::ParseKeyWords(name, error);
        FUZZ_CHECK(keys && keys->size() == 1, "the key name " + name + " is refused: " + error);
        if (name != "Space") nameOf.emplace(keys->front(), name);
    }
}

// The keys as a script of names and one quoted text per character.
std::optional<std::string> WrittenBack(const std::vector<PcKey>& keys) {
    std::string script;
    for (const PcKey key : keys) {
        if (const auto named = nameOf.find(key); named != nameOf.end()) {
            script += named->second + " ";
            continue;
        }
        if (key < 0x20 || key > 0xFF || key == 0x7F) return std::nullopt;
        script += '"';
        if (key == '"' || key == '\\') script += '\\';
        AppendUtf8(script, Cp437TextChar(static_cast<std::uint8_t>(key)));
        script += "\" ";
    }
    return script;
}

void CheckRefusal(const std::string& error, std::size_t size) {
    constexpr std::string_view At = " at character ";
    const std::size_t at = error.rfind(At);
    FUZZ_CHECK(at != std::string::npos && at > 0, "a refusal that names no character: " + error);
    const std::string digits = error.substr(at + At.size());
    FUZZ_CHECK(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos,
               error);
    const unsigned long position = std::stoul(digits);
    FUZZ_CHECK(position >= 1 && position <= size, "a position outside the script: " + error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (decodable.empty()) GatherKeys();
    const std::string_view script(reinterpret_cast<const char*>(input), size);
    std::string error;
    const auto keys = unattended::ParseKeyWords(script, error);
    std::string again;
    const auto keysAgain = unattended::ParseKeyWords(script, again);
    FUZZ_CHECK(keys == keysAgain && error == again, "the same script read twice differs");
    if (!keys) {
        CheckRefusal(error, size);
        return 0;
    }
    for (const PcKey key : *keys)
        FUZZ_CHECK(decodable.count(key) == 1, "a key no terminal gives: " + std::to_string(key));
    const auto script2 = WrittenBack(*keys);
    FUZZ_CHECK(script2.has_value(), "a key with neither a name nor a character");
    std::string error2;
    const auto keys2 = unattended::ParseKeyWords(*script2, error2);
    FUZZ_CHECK(keys2 == keys, "the keys written back read differently: " + *script2 + error2);
    return 0;
}
