// Typing as the window system reports it, queued on a window without dispatching: per character
// its key press, the character, then the key's release (a US layout). Tests queue a whole burst
// and let one frame dispatch it.
#pragma once
#include <GLFW/glfw3.h>

#include <cstdint>
#include <string_view>

#include "ui/window_input.h"

namespace qv::test {

struct Keystroke {
    int key = GLFW_KEY_UNKNOWN;
    int mods = 0;
};

inline Keystroke keystroke_for(char c) {
    if (c >= 'a' && c <= 'z') return {'A' + (c - 'a'), 0};
    if (c >= 'A' && c <= 'Z') return {c, GLFW_MOD_SHIFT};
    if ((c >= '0' && c <= '9') || c == ' ' || c == '.' || c == ',' || c == '/' || c == '-' || c == ';' ||
        c == '=' || c == '\'' || c == '[' || c == ']' || c == '\\' || c == '`')
        return {c, 0};
    constexpr std::string_view shifted = "!@#$%^&*()_+:\"<>?{}|~", base = "1234567890-=;',./[]\\`";
    if (size_t at = shifted.find(c); at != std::string_view::npos) return {base[at], GLFW_MOD_SHIFT};
    return {};
}

inline void queue_key(Window* w, int key, int mods = 0) {
    window_on_key(w, key, 0, GLFW_PRESS, mods);
    window_on_key(w, key, 0, GLFW_RELEASE, mods);
}

inline void queue_typing(Window* w, std::string_view ascii) {
    for (char c : ascii) {
        Keystroke k = keystroke_for(c);
        window_on_key(w, k.key, 0, GLFW_PRESS, k.mods);
        window_on_char(w, uint32_t(uint8_t(c)));
        window_on_key(w, k.key, 0, GLFW_RELEASE, k.mods);
    }
}

}  // namespace qv::test
