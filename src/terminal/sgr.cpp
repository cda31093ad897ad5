// Select Graphic Rendition: parameters with ":" sub-values, attributes and every colour form, and
// the SGR text of a pen for DECRQSS.
#include <algorithm>

#include "terminal/protocol.h"

namespace qv {

namespace {

// Turns SGR parameter bytes into changes to the emulator's pen, and writes a pen back out as SGR
// text. sgr_apply lets parse split the bytes into a fixed array, then walks it from left to right,
// so a later parameter overrides an earlier one. For 38, 48 and 58 it calls extended_color, which
// may use up the parameters that follow. The finished pen is interned once after the walk, and its
// id is kept in em.pen_id. The report functions work from a pen alone and append to the caller's
// string.
constexpr int SGR_MAX_PARAMS = 32;
constexpr int SGR_MAX_SUBS = 8;

// One parameter with its ":" sub-values. A sub-value of -1 was left out, which differs from a
// written 0; count includes left-out ones and stops at SGR_MAX_SUBS.
struct Sgr_Param {
    int32_t sub[SGR_MAX_SUBS];
    int count = 0;
};

int parse(std::string_view bytes, Sgr_Param* out) {
    int stored = 0;
    Sgr_Param cur;
    std::fill(std::begin(cur.sub), std::end(cur.sub), -1);
    int idx = -1;  // current sub-value; -1 before the parameter's first digit or ":"
    for (char ch : bytes) {
        if (ch >= '0' && ch <= '9') {
            if (idx < 0) idx = 0;
            // Digits past the eighth sub-value are dropped, yet idx keeps counting so they cannot
            // spill into an earlier one.
            if (idx < SGR_MAX_SUBS) {
                int64_t v = cur.sub[idx] < 0 ? 0 : cur.sub[idx];
                // The cap holds at every digit, so a long run of digits cannot overflow the
                // int32_t.
                cur.sub[idx] = int32_t(std::min<int64_t>(v * 10 + (ch - '0'), 65535));
            }
        } else if (ch == ':') {
            // A leading ":" means sub-value 0 was left out, so the digits after it belong to
            // sub-value 1.
            idx = idx < 0 ? 1 : idx + 1;
        } else if (ch == ';') {
            // An empty parameter before ";" is stored too, with count 0, and first reads it as 0.
            if (stored < SGR_MAX_PARAMS) out[stored++] = cur;
            cur = Sgr_Param{};
            std::fill(std::begin(cur.sub), std::end(cur.sub), -1);
            idx = -1;
            continue;
        } else {
            continue;
        }
        cur.count = std::min(idx + 1, SGR_MAX_SUBS);
    }
    if (cur.count >= 1 && stored < SGR_MAX_PARAMS) out[stored++] = cur;
    // Empty input becomes a single left-out parameter, which sgr_apply reads as 0 and so resets
    // the pen.
    if (stored == 0) {
        out[0] = Sgr_Param{};
        std::fill(std::begin(out[0].sub), std::end(out[0].sub), -1);
        stored = 1;
    }
    return stored;
}

int32_t first(const Sgr_Param& p) { return p.sub[0] < 0 ? 0 : p.sub[0]; }
uint8_t clamp8(int32_t v) { return uint8_t(std::clamp<int32_t>(v, 0, 255)); }

// Reads an extended colour at params[i]; returns how many parameters it consumed beyond i.
int extended_color(const Sgr_Param* params, int count, int i, Term_Color& out, bool& changed) {
    const Sgr_Param& p = params[i];
    changed = false;
    // The ":" form carries the whole colour in one parameter, so every return in this branch is 0.
    if (p.count >= 3) {
        int sel = p.sub[1];
        if (sel == 5) {
            if (p.sub[2] < 0) return 0;
            out = term_color_index(uint8_t(std::min(p.sub[2], 255)));
            changed = true;
        } else if (sel == 2) {
            int base;
            // Five sub-values are 38:2:r:g:b; with six or more, sub-value 2 is skipped. So
            // 38:2::255:128:0 has count 6, starts at base 3 and gives 0xFF8000.
            if (p.count == 5) base = 2;
            else if (p.count >= 6) base = 3;
            else return 0;
            auto comp = [&](int k) { return uint32_t(clamp8(p.sub[base + k] < 0 ? 0 : p.sub[base + k])); };
            out = term_color_rgb(comp(0) << 16 | comp(1) << 8 | comp(2));
            changed = true;
        }
        return 0;
    }
    // From here on the colour is spread over ";" parameters, which needs a selector without
    // sub-values of its own.
    if (p.count != 1) return 0;
    if (i + 1 >= count) return 0;
    int sel = first(params[i + 1]);
    if (sel == 5) {
        if (i + 2 >= count) return 0;
        out = term_color_index(clamp8(first(params[i + 2])));
        changed = true;
        // Counts the 5 and the index but not the selector, which the caller's own i++ steps over:
        // 38;5;196 at i = 0 resumes at 3.
        return 2;
    }
    if (sel == 2) {
        if (i + 4 >= count) return 0;
        uint32_t r = clamp8(first(params[i + 2])), g = clamp8(first(params[i + 3])), b = clamp8(first(params[i + 4]));
        out = term_color_rgb(r << 16 | g << 8 | b);
        changed = true;
        return 4;
    }
    return 0;
}

}  // namespace

uint32_t sgr_apply(Emulator& em, std::string_view bytes) {
    Sgr_Param params[SGR_MAX_PARAMS];
    int count = parse(bytes, params);
    Cell_Style& pen = em.pen;
    for (int i = 0; i < count; i++) {
        const Sgr_Param& p = params[i];
        int32_t v = first(p);
        switch (v) {
        case 0: pen = Cell_Style{}; break;
        case 1: pen.attributes |= ATTR_BOLD; break;
        case 2: pen.attributes |= ATTR_FAINT; break;
        case 3: pen.attributes |= ATTR_ITALIC; break;
        case 4:
            // A plain 4 is a single underline, while 4:n picks the style: 4:0 or an empty
            // sub-value turns it off, and above 5 the pen stays as it was.
            if (p.count < 2) {
                pen.attributes |= ATTR_UNDERLINE;
                pen.underline_style = 1;
            } else {
                int32_t s = p.sub[1] < 0 ? 0 : p.sub[1];
                if (s == 0) {
                    pen.attributes &= uint8_t(~ATTR_UNDERLINE);
                    pen.underline_style = 0;
                } else if (s <= 5) {
                    pen.attributes |= ATTR_UNDERLINE;
                    pen.underline_style = uint8_t(s);
                }
            }
            break;
        case 5:
        case 6: pen.attributes |= ATTR_BLINK; break;
        case 7: pen.attributes |= ATTR_INVERSE; break;
        case 8: pen.attributes |= ATTR_INVISIBLE; break;
        case 9: pen.attributes |= ATTR_STRIKETHROUGH; break;
        // Gives the same pen as 4:2.
        case 21:
            pen.attributes |= ATTR_UNDERLINE;
            pen.underline_style = 2;
            break;
        // Bold and faint share this one off code, so both bits go together.
        case 22: pen.attributes &= uint8_t(~(ATTR_BOLD | ATTR_FAINT)); break;
        case 23: pen.attributes &= uint8_t(~ATTR_ITALIC); break;
        case 24:
            pen.attributes &= uint8_t(~ATTR_UNDERLINE);
            pen.underline_style = 0;
            break;
        case 25: pen.attributes &= uint8_t(~ATTR_BLINK); break;
        case 27: pen.attributes &= uint8_t(~ATTR_INVERSE); break;
        case 28: pen.attributes &= uint8_t(~ATTR_INVISIBLE); break;
        case 29: pen.attributes &= uint8_t(~ATTR_STRIKETHROUGH); break;
        case 38:
        case 48:
        case 58: {
            Term_Color c;
            bool changed = false;
            i += extended_color(params, count, i, c, changed);
            // An incomplete or unknown colour form leaves changed false, and the pen keeps its
            // colour.
            if (changed) (v == 38 ? pen.foreground : v == 48 ? pen.background : pen.underline_color) = c;
            break;
        }
        case 39: pen.foreground = Term_Color{}; break;
        case 49: pen.background = Term_Color{}; break;
        case 53: pen.more_attributes |= ATTR2_OVERLINE; break;
        case 55: pen.more_attributes &= uint8_t(~ATTR2_OVERLINE); break;
        case 59: pen.underline_color = Term_Color{}; break;
        default:
            // The bright ranges land on palette entries 8 to 15: 90 - 82 = 8 and 107 - 92 = 15.
            if (v >= 30 && v <= 37) pen.foreground = term_color_index(uint8_t(v - 30));
            else if (v >= 40 && v <= 47) pen.background = term_color_index(uint8_t(v - 40));
            else if (v >= 90 && v <= 97) pen.foreground = term_color_index(uint8_t(v - 82));
            else if (v >= 100 && v <= 107) pen.background = term_color_index(uint8_t(v - 92));
            break;
        }
    }
    em.pen_id = style_intern(em, pen);
    return em.pen_id;
}

// Appends one colour without a separator, as foreground when which is 0 and as background
// otherwise. Kind 0 becomes 39 or 49, the codes that restore the default.
void sgr_append_color(std::string& out, const Term_Color& c, int which) {
    char digit = which == 0 ? '3' : '4';
    switch (c.kind) {
    case 0:
        out += digit;
        out += '9';
        break;
    case 1:
        // Uses the shortest form for the index: foreground 1 gives 31, 12 gives 90 + 12 - 8 = 94,
        // and 196 gives 38;5;196.
        if (c.index < 8) {
            out += digit;
            out += char('0' + c.index);
        } else if (c.index < 16) {
            append_int(out, (which == 0 ? 90 : 100) + c.index - 8);
        } else {
            out += digit;
            out += "8;5;";
            append_int(out, c.index);
        }
        break;
    case 2:
        out += digit;
        out += "8;2;";
        append_int(out, (c.rgb >> 16) & 0xFF);
        out += ';';
        append_int(out, (c.rgb >> 8) & 0xFF);
        out += ';';
        append_int(out, c.rgb & 0xFF);
        break;
    default: break;
    }
}

// Starts with 0 so that the text describes the whole pen whatever was set before it. Bold with
// foreground index 1 and a default background gives 0;1;31;49m.
void sgr_append_report(std::string& out, const Cell_Style& pen) {
    out += '0';
    uint8_t a = pen.attributes;
    if (a & ATTR_BOLD) out += ";1";
    if (a & ATTR_FAINT) out += ";2";
    if (a & ATTR_ITALIC) out += ";3";
    if (a & ATTR_UNDERLINE) {
        switch (pen.underline_style) {
        case 2: out += ";4:2"; break;
        case 3: out += ";4:3"; break;
        case 4: out += ";4:4"; break;
        case 5: out += ";4:5"; break;
        // Style 1 is written as a plain 4, which sgr_apply reads back as style 1.
        default: out += ";4"; break;
        }
    }
    if (a & ATTR_BLINK) out += ";5";
    if (a & ATTR_INVERSE) out += ";7";
    if (a & ATTR_INVISIBLE) out += ";8";
    if (a & ATTR_STRIKETHROUGH) out += ";9";
    if (pen.more_attributes & ATTR2_OVERLINE) out += ";53";
    out += ';';
    sgr_append_color(out, pen.foreground, 0);
    out += ';';
    sgr_append_color(out, pen.background, 1);
    const Term_Color& u = pen.underline_color;
    // Underline colours have no short codes like 31 or 94, so even a low index takes the 58;5
    // form. Kind 0 writes nothing, as the leading 0 already restores it.
    if (u.kind == 1) {
        out += ";58;5;";
        append_int(out, u.index);
    } else if (u.kind == 2) {
        out += ";58;2;";
        append_int(out, (u.rgb >> 16) & 0xFF);
        out += ';';
        append_int(out, (u.rgb >> 8) & 0xFF);
        out += ';';
        append_int(out, u.rgb & 0xFF);
    }
    out += 'm';
}

}  // namespace qv
