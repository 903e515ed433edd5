// ShortStr: the length-prefixed text of the original run-time, at most 255 bytes.
//
// Every text variable of the installer has a declared maximum (79 for ArcName, 100 for OutName,
// 255 by default). Assigning a longer text cuts it to that maximum, silently, exactly as the
// original did; code that builds a message and assigns it relies on the cut. Texts are CP437
// byte strings, never Unicode: a byte is a character.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class ShortStr {
  public:
    static constexpr int Capacity = 255;  // fixed by the length byte of the original

    constexpr ShortStr() = default;
    // An empty text with a declared maximum.
    constexpr explicit ShortStr(int maxLength) : max_(Clamp(maxLength)) {}
    // A text with a declared maximum; a longer value is cut.
    ShortStr(std::string_view text, int maxLength = Capacity) : max_(Clamp(maxLength)) {
        Assign(text);
    }
    ShortStr(const char* text) : ShortStr(std::string_view(text)) {}  // NOLINT: texts are values

    // Copying keeps the source's maximum; assigning keeps the target's (and cuts to it).
    ShortStr(const ShortStr& other) = default;
    ShortStr& operator=(const ShortStr& other) {
        if (this != &other) Assign(other.view());
        return *this;
    }
    ShortStr& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    ShortStr& operator=(const char* text) { return *this = std::string_view(text); }
    ShortStr& operator=(const std::string& text) { return *this = std::string_view(text); }

    std::string_view view() const { return {data_, length_}; }
    operator std::string_view() const { return view(); }  // NOLINT: reads like the original
    std::string str() const { return std::string(view()); }

    int length() const { return length_; }
    int maxLength() const { return max_; }
    bool empty() const { return length_ == 0; }
    // 0-based byte access; callers that follow a 1-based algorithm say so at the call.
    char operator[](int index) const { return data_[index]; }
    char back() const { return data_[length_ - 1]; }

    // Appends as far as the maximum allows.
    ShortStr& operator+=(std::string_view text) {
        const std::size_t room = max_ - length_;
        const std::size_t n = std::min(room, text.size());
        if (n != 0) std::memcpy(data_ + length_, text.data(), n);  // an empty view may be null
        length_ = static_cast<std::uint8_t>(length_ + n);
        return *this;
    }
    ShortStr& operator+=(char c) { return *this += std::string_view(&c, 1); }

    friend bool operator==(const ShortStr& a, const ShortStr& b) { return a.view() == b.view(); }
    friend bool operator==(const ShortStr& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const ShortStr& a, const char* b) {
        return a.view() == std::string_view(b);
    }

  private:
    static constexpr std::uint8_t Clamp(int n) {
        return static_cast<std::uint8_t>(std::clamp(n, 0, Capacity));
    }
    void Assign(std::string_view text) {
        const std::size_t n = std::min<std::size_t>(max_, text.size());
        if (n != 0) std::memmove(data_, text.data(), n);  // an empty view may be null
        length_ = static_cast<std::uint8_t>(n);
    }

    std::uint8_t max_ = Capacity;  // declared maximum, 0..255
    std::uint8_t length_ = 0;      // bytes held, 0..max_
    char data_[Capacity] = {};     // the bytes; only the first length_ count
};

// Concatenation yields an uncut host string; the assignment to a ShortStr does the cutting,
// which gives the same prefix the original's 255-byte intermediate result would.
inline std::string operator+(const ShortStr& a, std::string_view b) {
    std::string s(a.view());
    s += b;
    return s;
}
inline std::string operator+(std::string_view a, const ShortStr& b) {
    std::string s(a);
    s += b.view();
    return s;
}
inline std::string operator+(const ShortStr& a, const ShortStr& b) {
    return a + b.view();
}
inline std::string operator+(const ShortStr& a, const char* b) {
    return a + std::string_view(b);
}
inline std::string operator+(const char* a, const ShortStr& b) {
    return std::string_view(a) + b;
}
inline std::string operator+(const ShortStr& a, char c) {
    return a + std::string_view(&c, 1);
}
inline std::string operator+(char c, const ShortStr& b) {
    return std::string_view(&c, 1) + b;
}
