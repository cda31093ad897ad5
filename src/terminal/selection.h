// Text positions that stay with their text while it scrolls, the text between two of them as a
// copy should give it, and a guard that tells when selected text scrolled away or changed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/emulator.h"

namespace qv {

// Lines are numbered from the first line the emulator ever held: the oldest scrollback line is
// lines_scrolled - count, screen row r is lines_scrolled + r. Output that scrolls the screen
// leaves a line's number unchanged.
struct Term_Point {
    int64_t line = 0, column = 0;
};

int64_t emulator_view_to_line(const Emulator& em, int64_t view_row);
int64_t emulator_line_to_view(const Emulator& em, int64_t line);
// The line with that number; nothing when it left the scrollback or lies below the screen.
const Screen_Line* emulator_numbered_line(const Emulator& em, int64_t line);

// The text from a to b (either order, both cells included): the blanks at the end of each row
// are dropped, a soft-wrapped row runs into the next without a line break, rows end with "\n".
std::string emulator_text_between(const Emulator& em, Term_Point a, Term_Point b);

// A copy of the selected rows that were on the screen when it was taken: only those can change
// under the selection (scrollback lines change only with a resize).
struct Term_Selection_Guard {
    uint64_t epoch = 0;
    bool alternate = false;
    int64_t first = 0;  // the selection's first line
    int64_t watched_first = 0;
    std::vector<std::vector<Screen_Cell>> watched;
};
void selection_guard_take(Term_Selection_Guard& guard, const Emulator& em, Term_Point a, Term_Point b);
// False once the selection's text is no longer where its points say: a resize, the other screen,
// its first line gone from the scrollback, or a watched row changed or scrolled within a region.
bool selection_guard_holds(const Term_Selection_Guard& guard, const Emulator& em);

}  // namespace qv
