// Terminal input bytes to PC keys: UTF-8 text to code page 437 characters, the escape
// sequences of xterm-like terminals and the Linux console to extended keys with PC scan codes,
// ESC followed by a key to Alt with that key. Pure byte work, so it is tested without a
// terminal.
#pragma once

#include <string_view>

#include "platform/pc/key_source.h"

struct KeyDecode {
    enum Status {
        Key,       // key holds the key; length bytes are used
        NeedMore,  // the bytes may be the start of a longer sequence: wait a little for more
        Ignore,    // length bytes that give no PC key (an unknown sequence, an unmapped glyph)
    };
    Status status = Ignore;
    int length = 0;
    PcKey key = 0;
    // With Ignore: a typed character DOS cannot take (no code page 437 byte, or a picture of a
    // control code), refused with the bell as the line input and the prompts refuse keys.
    bool ringsBell = false;
};

// Decodes the first key of bytes (never empty). final: no further byte is coming soon (the
// short escape delay has passed), so a lone ESC is the Esc key and an incomplete sequence is
// dropped. Byte 3 (Ctrl-C typed while signals are off) decodes to CtrlBreakKey.
KeyDecode DecodeTerminalKey(std::string_view bytes, bool final);
