// Plain-text views of an emulator's grid, for the replay tool and for tests.
#pragma once
#include <string>

#include "terminal/emulator.h"

namespace qv {

// The text of one line: each cell's text, continuation cells skipped; trailing blanks dropped
// when trim is set.
std::string emulator_line_text(const Emulator& em, const Screen_Line& line, bool trim);
// The active screen, one line per row, each ended by "\n".
std::string emulator_screen_text(const Emulator& em, bool trim);
// Replies and other bytes with controls written as \e, \r, \n, \t, \xNN and "\\".
std::string escape_bytes(std::string_view bytes);
// The reverse of escape_bytes, for fixtures written by hand.
std::string unescape_bytes(std::string_view text);

}  // namespace qv
