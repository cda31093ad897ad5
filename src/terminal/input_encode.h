// What keys, typed characters, mouse reports, pastes and focus changes send to the application,
// as functions of the terminal's modes: bytes in, bytes out, no UI. Key codes and modifier bits
// are the window system's (core/key_codes.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/emulator.h"

namespace qv {

// The bytes a key press sends; empty when the key sends nothing (the character it types, if
// any, then comes through term_encode_char). suppress_char is set when the key's bytes already
// stand for the character the window system will report next.
std::string term_encode_key(const Terminal_Modes& modes, int32_t key, int32_t mods, bool* suppress_char = nullptr);

// A typed character: its UTF-8 (U+FFFD for a value that is no character), after ESC when Alt is
// held; nothing with Control or Super held (those keys were encoded as keys).
std::string term_encode_char(uint32_t code_point, int32_t mods);

enum : uint8_t { TERM_MOUSE_NONE = 0, TERM_MOUSE_LEFT = 1, TERM_MOUSE_MIDDLE = 2, TERM_MOUSE_RIGHT = 3,
                 TERM_MOUSE_WHEEL_UP = 4, TERM_MOUSE_WHEEL_DOWN = 5 };
enum : uint8_t { TERM_MOUSE_PRESS = 0, TERM_MOUSE_RELEASE = 1, TERM_MOUSE_MOTION = 2 };

// A mouse report for the cell at (row, column), 0-based; empty when the modes ask for none of it
// (tracking off, a release in X10 mode). Without SGR or UTF-8 framing, coordinates past 223
// are sent as 255, the highest a byte can say.
std::string term_encode_mouse(const Terminal_Modes& modes, uint8_t button, uint8_t action, int64_t column, int64_t row,
                              int32_t mods);

// Pasted text: framed by ESC [ 200 ~ and ESC [ 201 ~ in bracketed-paste mode, with every end
// marker inside the text removed so that the text cannot end the paste early.
std::string term_encode_paste(const Terminal_Modes& modes, std::string_view text);

// ESC [ I or ESC [ O when the application asked for focus reports; else nothing.
std::string term_encode_focus(const Terminal_Modes& modes, bool focused);

// A wheel step on the alternate screen with alternate scrolling on: a cursor key.
std::string term_encode_alternate_scroll(bool up);

}  // namespace qv
