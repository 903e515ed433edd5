// JsonProblem: a strict check of a JSON text, as a test reads a program's JSON output. The
// grammar of RFC 8259 (no trailing commas, no bare control characters, numbers in its form),
// the text valid UTF-8, and every \u escape a character: a lone surrogate, which strict readers
// refuse, counts as a fault.
//
//     EXPECT_EQ(JsonProblem(r.out), "");   // "" when valid; else what is wrong and where
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace json_check_detail {

class Checker {
  public:
    explicit Checker(std::string_view text) : text_(text) {}

    std::string Run() {
        if (!Utf8()) return problem_;
        Space();
        if (!Value()) return problem_;
        Space();
        if (at_ != text_.size()) return Fail("text after the value");
        return "";
    }

  private:
    std::string Fail(const char* what) {
        if (problem_.empty()) problem_ = std::string(what) + " at byte " + std::to_string(at_);
        return problem_;
    }
    bool Bad(const char* what) {
        Fail(what);
        return false;
    }
    char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void Space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool Literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return Bad("unknown word");
        at_ += word.size();
        return true;
    }

    bool Utf8() {
        for (std::size_t i = 0; i < text_.size();) {
            const std::size_t n = DecodeUtf8(text_, i).length;
            if (n == 0) {
                at_ = i;
                return Bad("a byte that is not UTF-8");
            }
            i += n;
        }
        return true;
    }

    bool Value() {
        switch (Peek()) {
            case '{':
                return Object();
            case '[':
                return Array();
            case '"':
                return String();
            case 't':
                return Literal("true");
            case 'f':
                return Literal("false");
            case 'n':
                return Literal("null");
            default:
                return Number();
        }
    }

    bool Object() {
        ++at_;
        Space();
        if (Peek() == '}') return ++at_, true;
        for (;;) {
            Space();
            if (Peek() != '"') return Bad("a member without a name");
            if (!String()) return false;
            Space();
            if (Peek() != ':') return Bad("no ':' after a member's name");
            ++at_;
            Space();
            if (!Value()) return false;
            Space();
            if (Peek() == '}') return ++at_, true;
            if (Peek() != ',') return Bad("no ',' or '}' after a member");
            ++at_;
        }
    }

    bool Array() {
        ++at_;
        Space();
        if (Peek() == ']') return ++at_, true;
        for (;;) {
            Space();
            if (!Value()) return false;
            Space();
            if (Peek() == ']') return ++at_, true;
            if (Peek() != ',') return Bad("no ',' or ']' after an element");
            ++at_;
        }
    }

    bool Hex4(unsigned& code) {
        code = 0;
        for (int k = 0; k < 4; ++k, ++at_) {
            const char c = Peek();
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return Bad("a \\u escape without four hex digits");
            code = code * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }

    bool String() {
        ++at_;
        for (;;) {
            if (at_ >= text_.size()) return Bad("a string without its end");
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') return ++at_, true;
            if (c < 0x20) return Bad("a bare control character in a string");
            if (c != '\\') {
                ++at_;
                continue;
            }
            ++at_;
            const char e = Peek();
            if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                e == 't') {
                ++at_;
                continue;
            }
            if (e != 'u') return Bad("an unknown escape");
            ++at_;
            unsigned code = 0;
            if (!Hex4(code)) return false;
            if (code >= 0xDC00 && code <= 0xDFFF) return Bad("a lone low surrogate");
            if (code >= 0xD800 && code <= 0xDBFF) {
                unsigned low = 0;
                if (text_.substr(at_, 2) != "\\u") return Bad("a lone high surrogate");
                at_ += 2;
                if (!Hex4(low)) return false;
                if (low < 0xDC00 || low > 0xDFFF) return Bad("a lone high surrogate");
            }
        }
    }

    bool Digits() {
        const std::size_t start = at_;
        while (Peek() >= '0' && Peek() <= '9')
            ++at_;
        return at_ > start;
    }

    bool Number() {
        if (Peek() == '-') ++at_;
        if (Peek() == '0') {
            ++at_;
        } else if (!Digits()) {
            return Bad("no value");
        }
        if (Peek() == '.') {
            ++at_;
            if (!Digits()) return Bad("a fraction without digits");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++at_;
            if (Peek() == '+' || Peek() == '-') ++at_;
            if (!Digits()) return Bad("an exponent without digits");
        }
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string problem_;
};

}  // namespace json_check_detail

// "" when text is one valid JSON value; otherwise what is wrong, with its byte offset.
inline std::string JsonProblem(std::string_view text) {
    return json_check_detail::Checker(text).Run();
}
