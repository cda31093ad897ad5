/*
 * Turns bindings and action names into display text. action_effective_keys chooses between the
 * user's entry and the table's default chords; a chord can then go through chord_display_text, and
 * an action's name through action_display_name. Both formatters write into the caller's buffer,
 * add no terminating null and return a view of it, so a result lasts only until that buffer is
 * reused.
 */
#include "app/chord_display.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

struct Token_Display {
    std::string_view token;
    std::string_view display;
};
constexpr Token_Display token_displays[] = {
    {"ctrl", "Ctrl"},       {"control", "Ctrl"},    {"shift", "Shift"},       {"alt", "Alt"},
    {"super", "Super"},     {"meta", "Super"},      {"cmd", "Super"},         {"any", "Any"},
    {"escape", "Esc"},      {"enter", "Enter"},     {"kp_enter", "Enter"},    {"space", "Space"},
    {"tab", "Tab"},         {"backspace", "Backspace"}, {"delete", "Delete"}, {"insert", "Insert"},
    {"home", "Home"},       {"end", "End"},         {"pageup", "Page Up"},    {"pagedown", "Page Down"},
    {"left", "Left"},       {"right", "Right"},     {"up", "Up"},             {"down", "Down"},
};

struct Writer {
    std::span<char> buf;
    size_t len = 0;
    void put(std::string_view s) {
        // len never passes the buffer's size, so the subtraction cannot wrap. With 6 bytes,
        // "ctrl+shift" comes out as "Ctrl S": five bytes are taken and one is left for "Shift".
        size_t n = std::min(s.size(), buf.size() - len);
        if (n) std::memcpy(buf.data() + len, s.data(), n);
        len += n;
    }
    void put(char c) {
        if (len < buf.size()) buf[len++] = c;
    }
    std::string_view view() const { return {buf.data(), len}; }
};

}  // namespace

void action_effective_keys(const Keybind_Default& row, const Keybind_Map& keybinds,
                           std::vector<std::string_view>& out) {
    out.clear();
    const Keybind_Config* e = keybind_entry_for(keybinds, row.name);
    auto defaults = [&] { out.assign(row.chords.begin(), row.chords.end()); };
    if (!e) return defaults();
    // Mode text that does not parse discards the whole entry, its keys included.
    if (!e->modes.empty() && !keymap_parse_modes(e->modes)) return defaults();
    // A non-empty list hides the single key. Modes alone keep the default chords, while an entry
    // with no keys, key or modes leaves out empty.
    if (!e->keys.empty()) {
        for (const std::string& k : e->keys) out.push_back(k);
    } else if (!e->key.empty()) {
        out.push_back(e->key);
    } else if (!e->modes.empty()) {
        defaults();
    }
}

std::string_view chord_display_text(std::string_view chord, std::span<char> buffer) {
    if (buffer.empty()) return {};
    chord = trim_blanks(chord);
    if (chord.empty()) return {};
    if (std::count(chord.begin(), chord.end(), '+') >= 8) return {};
    Writer w{buffer};
    bool first = true;
    size_t start = 0;
    for (;;) {
        size_t plus = chord.find('+', start);
        std::string_view part =
            trim_blanks(chord.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        // Empty parts add neither text nor a space: "ctrl++p" reads "Ctrl P".
        if (!part.empty()) {
            if (!first) w.put(' ');
            first = false;
            std::string_view shown;
            for (const Token_Display& t : token_displays)
                if (keymap_name_equal(part, t.token)) { shown = t.display; break; }
            if (!shown.empty()) {
                w.put(shown);
            } else {
                // A name outside the table only has its first ASCII letter raised, so "f5" becomes
                // "F5".
                char c = part[0];
                w.put(c >= 'a' && c <= 'z' ? char(c - 32) : c);
                w.put(part.substr(1));
            }
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return w.view();
}

std::string_view action_display_name(std::string_view name, std::span<char> buffer) {
    if (buffer.empty()) return {};
    size_t limit = buffer.size() - 1, len = 0;
    bool word_start = true;
    for (char c : name) {
        if (len >= limit) break;
        if (c == '_') {
            if (len > 0 && buffer[len - 1] != ' ') buffer[len++] = ' ';
            word_start = true;
            continue;
        }
        // Lowering comes first, so the next test need only look for a to z. A digit also ends the
        // word start: "2D_VIEW" gives "2d View".
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (word_start && c >= 'a' && c <= 'z') c = char(c - 32);
        word_start = false;
        buffer[len++] = c;
    }
    return {buffer.data(), len};
}

}  // namespace qv
