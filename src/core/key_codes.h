// Key codes and modifier bits in GLFW 3 numbering, so that input events can be compared with
// key-map bindings without the core depending on the window library.
#pragma once
#include <cstdint>

namespace qv {

namespace key {
constexpr int32_t Space = 32;
constexpr int32_t Apostrophe = 39;
constexpr int32_t Comma = 44;
constexpr int32_t Minus = 45;
constexpr int32_t Period = 46;
constexpr int32_t Slash = 47;
constexpr int32_t Num0 = 48;
constexpr int32_t Semicolon = 59;
constexpr int32_t Equal = 61;
constexpr int32_t A = 65;
constexpr int32_t Z = 90;
constexpr int32_t Left_Bracket = 91;
constexpr int32_t Backslash = 92;
constexpr int32_t Right_Bracket = 93;
constexpr int32_t Grave = 96;
constexpr int32_t Escape = 256;
constexpr int32_t Enter = 257;
constexpr int32_t Tab = 258;
constexpr int32_t Backspace = 259;
constexpr int32_t Insert = 260;
constexpr int32_t Delete = 261;
constexpr int32_t Right = 262;
constexpr int32_t Left = 263;
constexpr int32_t Down = 264;
constexpr int32_t Up = 265;
constexpr int32_t Page_Up = 266;
constexpr int32_t Page_Down = 267;
constexpr int32_t Home = 268;
constexpr int32_t End = 269;
constexpr int32_t F1 = 290;
constexpr int32_t F25 = 314;
constexpr int32_t Kp_0 = 320;
constexpr int32_t Kp_Enter = 335;
constexpr int32_t Kp_Equal = 336;
}  // namespace key

namespace mod {
constexpr uint32_t Shift = 1;
constexpr uint32_t Control = 2;
constexpr uint32_t Alt = 4;
constexpr uint32_t Super = 8;
constexpr uint32_t All = Shift | Control | Alt | Super;  // Caps Lock and Num Lock bits ignored
}  // namespace mod

// True when the key press produces a character: no Control, Alt or Super held, and not one of
// the named keys (Escape to End, F1 to F25, keypad Enter).
inline bool file_is_text_key(int32_t k, uint32_t mods) {
    if (mods & (mod::Control | mod::Alt | mod::Super)) return false;
    if (k >= key::Escape && k <= key::End) return false;
    if (k >= key::F1 && k <= key::F25) return false;
    if (k == key::Kp_Enter) return false;
    return true;
}

}  // namespace qv
