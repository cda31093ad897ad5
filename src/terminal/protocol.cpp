// OSC and DCS strings: titles, colours with queries, working directory, hyperlinks, clipboard,
// sized text, DECRQSS and XTGETTCAP.
#include <algorithm>
#include <cstring>

#include "terminal/protocol.h"
#include "terminal/utf8.h"

namespace qv {

namespace {

// Carries out complete OSC and DCS strings against the emulator state and writes the replies that
// queries ask for. protocol_osc_dispatch splits off the leading number and hands the remaining
// text to one handler, while protocol_dcs_dispatch picks between two query handlers by a
// two-character prefix. Handlers change fields of the shared Emulator directly: colours, title,
// directory, link and clipboard. Answers are built whole in a string and sent with a single
// emulator_write. Malformed input mostly leaves the state as it was and gets no answer.
constexpr char ST[] = "\x1b\\";
// Limit on the stored clipboard in decoded bytes, 4 MiB. Base64 turns four characters into three
// bytes, so an encoded payload of 8 MiB can decode to 6 MiB, and emulator_clipboard_set then cuts
// it to this size.
constexpr size_t CLIPBOARD_MAX = 4u << 20;
constexpr size_t CLIPBOARD_ENCODED_MAX = 8u << 20;

// Returns -1 for a character that is not a hex digit, so callers must test the sign before they
// shift the value into a byte.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only. The value is capped at 65535 after each digit, so a digit run of any length
// cannot overflow; "99999" gives 65535, which is no palette index and no command number handled
// here.
int64_t parse_number(std::string_view s) {
    int64_t v = 0;
    for (char c : s) v = std::min<int64_t>(v * 10 + (c - '0'), 65535);
    return v;
}

// Reads "index;" at pos; returns false when the list ends.
bool read_index(std::string_view data, size_t& pos, int64_t& index) {
    size_t start = pos;
    while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') pos++;
    if (pos == start) return false;
    index = parse_number(data.substr(start, pos - start));
    // An index with no semicolon after it has no colour to go with it, so it ends the list instead
    // of forming a pair.
    if (pos >= data.size() || data[pos] != ';') return false;
    pos++;
    return true;
}

// Walks pairs of index and colour in order, so one string can mix queries and changes:
// "1;?;2;#ff0000" answers with entry 1 and then sets entry 2 to red.
void osc_palette(Emulator& em, std::string_view data) {
    size_t pos = 0;
    int64_t index = 0;
    while (read_index(data, pos, index)) {
        size_t semi = data.find(';', pos);
        std::string_view spec = data.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
        // The position moves past the colour before the index is checked, so a pair with an index
        // above 255 is skipped and the pairs after it still count.
        pos = semi == std::string_view::npos ? data.size() : semi + 1;
        if (index <= 255) {
            if (spec == "?") {
                protocol_osc_color_response(em, 4, int(index), em.palette[size_t(index)]);
            } else {
                Term_Color c;
                if (protocol_parse_color(spec, c)) em.palette[size_t(index)] = c;
            }
        }
        if (semi == std::string_view::npos) break;
    }
}

// An empty argument restores the whole palette; otherwise each listed index is restored from
// initial_palette. The list ends at the first thing that is not a number, so "1;2;x;3" resets
// entries 1 and 2 and leaves 3 alone.
void osc_palette_reset(Emulator& em, std::string_view data) {
    if (data.empty()) {
        em.palette = em.initial_palette;
        return;
    }
    size_t pos = 0;
    while (pos < data.size()) {
        size_t start = pos;
        while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') pos++;
        if (pos == start) break;
        int64_t index = parse_number(data.substr(start, pos - start));
        if (index <= 255) em.palette[size_t(index)] = em.initial_palette[size_t(index)];
        if (pos >= data.size()) break;
        if (data[pos] != ';') break;
        pos++;
    }
}

// The number selects the colour to work on and is also repeated in the reply. Text after a first
// semicolon is ignored, and a colour that does not parse leaves the target unchanged.
void osc_default_color(Emulator& em, int number, std::string_view data) {
    std::string_view spec = data.substr(0, data.find(';'));
    Term_Color& target = number == 10 ? em.default_foreground : number == 11 ? em.default_background : em.default_cursor;
    if (spec == "?") {
        // The index -1 tells the reply to leave out the index field, which only palette entries
        // have.
        protocol_osc_color_response(em, number, -1, target);
        return;
    }
    Term_Color c;
    if (protocol_parse_color(spec, c)) target = c;
}

void osc_hyperlink(Emulator& em, std::string_view data) {
    // Only the first semicolon separates the parameters from the address, so an address may
    // contain semicolons of its own. The parameters are not used.
    size_t semi = data.find(';');
    if (semi == std::string_view::npos) return;
    std::string_view uri = data.substr(semi + 1);
    // An empty address closes the current link, which is stored as 0.
    em.hyperlink = uri.empty() ? 0 : hyperlink_intern(em, uri);
}

void osc_clipboard(Emulator& em, std::string_view data) {
    size_t semi = data.find(';');
    if (semi == std::string_view::npos) return;
    std::string_view payload = data.substr(semi + 1);
    if (payload.empty()) return;
    // Reading the user's clipboard back to a program is refused: a query gets no answer.
    if (payload == "?") return;
    // The size is checked before decoding, so an oversized payload costs no decoding work or
    // memory.
    if (payload.size() > CLIPBOARD_ENCODED_MAX) return;
    std::string decoded;
    // The text is decoded into a local string first, because a failed decode can leave partial
    // output; the clipboard changes only when the whole payload was valid.
    if (base64_decode(payload, decoded)) emulator_clipboard_set(em, decoded);
}

// Answers with "1$r" and the current value for a setting it knows, and with "0$r" for any other,
// so the asking program gets a reply either way.
void reply_decrqss(Emulator& em, std::string_view setting) {
    std::string text;
    if (setting == "m") {
        sgr_append_report(text, em.pen);
    } else if (setting == "r") {
        // Margins are stored from 0 but reported from 1: top 0 and bottom 23 become "1;24r".
        append_int(text, em.top + 1);
        text += ';';
        append_int(text, em.bottom + 1);
        text += 'r';
    } else if (setting == "s") {
        append_int(text, em.left + 1);
        text += ';';
        append_int(text, em.right + 1);
        text += 's';
    } else if (setting == " q") {
        // Each shape has a pair of codes, the blinking one first and the steady one right after
        // it. Shape 2 gives 5 when blinking and 6 when steady.
        int v = em.cursor.shape == 1 ? 3 : em.cursor.shape == 2 ? 5 : 1;
        if (!em.modes.cursor_blink) v++;
        append_int(text, v);
        text += " q";
    } else if (setting == "\"p") {
        text = "1\"p";
    } else {
        emulator_write(em, "\x1bP0$r\x1b\\");
        return;
    }
    std::string reply = "\x1bP1$r";
    reply += text;
    reply += ST;
    emulator_write(em, reply);
}

// Sends a separate reply for each name in the list. For "436f", which is "Co", the body is
// "1+r436f=323536", the value being "256" in hex; an unknown name gets "0+r" and no value.
void reply_xtgettcap(Emulator& em, std::string_view names) {
    size_t pos = 0;
    while (pos <= names.size()) {
        size_t semi = names.find(';', pos);
        std::string_view hex = names.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
        // After the last name the position is set one past the size, which ends the loop. A
        // position equal to the size is still a valid, empty name, and that is skipped without a
        // reply.
        pos = semi == std::string_view::npos ? names.size() + 1 : semi + 1;
        size_t digits = 0;
        while (digits < hex.size() && hex_value(hex[digits]) >= 0) digits++;
        if (digits % 2 == 1) continue;
        std::string name;
        for (size_t i = 0; i + 1 < digits && name.size() < 128; i += 2)
            name += char(hex_value(hex[i]) << 4 | hex_value(hex[i + 1]));
        bool odd = false;
        if (odd || name.empty()) continue;
        // Lookup ignores letter case, but the reply repeats the name as the program sent it, so
        // the program can match the answer to its request.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        });
        const char* value = nullptr;
        if (lower == "tn" || lower == "name") value = "quorvel";
        else if (lower == "co" || lower == "colors") value = "256";
        else if (lower == "rgb") value = "8/8/8";
        else if (lower == "tc" || lower == "xm" || lower == "setrgbf" || lower == "setrgbb") value = "1";
        else if (lower == "su") value = "0";
        std::string reply = "\x1bP";
        reply += value ? '1' : '0';
        reply += "+r";
        reply += hex;
        if (value) {
            reply += '=';
            reply += protocol_hex_encode(value);
        }
        reply += ST;
        emulator_write(em, reply);
    }
}

}  // namespace

// Accepts input with or without padding: "TWE=" and "TWE" both give "Ma". Any character outside
// the alphabet, line breaks included, fails the decode. On failure the output may already hold
// some bytes, so callers must check the result before using it.
bool base64_decode(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    size_t pad = 0;
    size_t symbols = 0;
    for (char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') {
            pad++;
            symbols++;
            continue;
        } else return false;
        if (pad) return false;  // data after padding
        symbols++;
        // Old bits are shifted out of the top of the unsigned accumulator without harm, because at
        // most 6 bits are still waiting to be written when a new symbol arrives.
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    if (pad > 2) return false;
    // Padding is optional, but once present it must bring the symbol count to a multiple of four.
    if (symbols % 4 != 0 && pad) return false;
    // One symbol left over holds 6 bits, too few for a byte, so the input must have been cut
    // short.
    if (symbols % 4 == 1) return false;
    return true;
}

std::string protocol_hex_encode(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The bytes are read as unsigned so that values from 0x80 up do not become negative table
    // indices.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void protocol_append_hex4(std::string& out, uint8_t v) {
    static const char digits[] = "0123456789abcdef";
    // Multiplying by 257 repeats the byte in both halves, which stretches 8 bits to the full
    // 16-bit range: 0xab becomes "abab" and 0xff becomes "ffff".
    uint32_t w = uint32_t(v) * 257;
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(w >> shift) & 15];
}

// Takes "#" with 3 or 6 digits, or "rgb:" with three parts of 1 to 4 digits each. The output is
// written only on success, so a caller can ignore a failure and keep its old colour.
bool protocol_parse_color(std::string_view spec, Term_Color& out) {
    if (!spec.empty() && spec[0] == '#') {
        std::string_view h = spec.substr(1);
        for (char c : h)
            if (hex_value(c) < 0) return false;
        uint32_t r, g, b;
        if (h.size() == 3) {
            // Multiplying by 17 repeats the digit, so "#f80" means the same as "#ff8800".
            r = uint32_t(hex_value(h[0])) * 17;
            g = uint32_t(hex_value(h[1])) * 17;
            b = uint32_t(hex_value(h[2])) * 17;
        } else if (h.size() == 6) {
            r = uint32_t(hex_value(h[0]) << 4 | hex_value(h[1]));
            g = uint32_t(hex_value(h[2]) << 4 | hex_value(h[3]));
            b = uint32_t(hex_value(h[4]) << 4 | hex_value(h[5]));
        } else {
            return false;
        }
        out = term_color_rgb(r << 16 | g << 8 | b);
        return true;
    }
    if (spec.size() < 4 || spec.substr(0, 4) != "rgb:") return false;
    std::string_view rest = spec.substr(4);
    uint32_t comp[3];
    for (int k = 0; k < 3; k++) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        // These two tests require exactly two slashes: one after each of the first two parts and
        // none after the third.
        if (k < 2 && slash == std::string_view::npos) return false;
        if (k == 2 && slash != std::string_view::npos) return false;
        if (part.empty() || part.size() > 4) return false;
        uint32_t v = 0;
        for (char c : part) {
            int d = hex_value(c);
            if (d < 0) return false;
            v = v << 4 | uint32_t(d);
        }
        // Brings each part to 8 bits whatever its length: "f" becomes 255, while three or four
        // digits keep their top two, so "abab" gives 0xab. This reads back exactly what
        // protocol_osc_color_response writes.
        switch (part.size()) {
        case 1: v *= 17; break;
        case 2: break;
        case 3: v >>= 4; break;
        default: v >>= 8; break;
        }
        comp[k] = v;
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    out = term_color_rgb(comp[0] << 16 | comp[1] << 8 | comp[2]);
    return true;
}

void protocol_osc_color_response(Emulator& em, int number, int index, const Term_Color& color) {
    uint32_t rgb = 0;
    if (color.kind == 2) rgb = color.rgb;
    else if (color.kind == 1 && em.palette[color.index].kind == 2) rgb = em.palette[color.index].rgb;
    std::string r = "\x1b]";
    append_int(r, number);
    r += ';';
    if (index >= 0) {
        append_int(r, index);
        r += ';';
    }
    r += "rgb:";
    protocol_append_hex4(r, uint8_t(rgb >> 16));
    r += '/';
    protocol_append_hex4(r, uint8_t(rgb >> 8));
    r += '/';
    protocol_append_hex4(r, uint8_t(rgb));
    r += ST;
    emulator_write(em, r);
}

void emulator_title_set(Emulator& em, std::string_view title) {
    em.title.assign(title);
    em.title_changed = 1;
}

void emulator_cwd_set(Emulator& em, std::string_view data) {
    if (data.empty()) return;
    std::string_view path;
    if (data.size() < 7) {
        if (data[0] != '/') return;
        path = data;
    } else if (data[0] == '/') {
        path = data;
    } else if (data.substr(0, 7) == "file://") {
        size_t slash = data.find('/', 7);
        if (slash == std::string_view::npos) return;
        path = data.substr(slash);
    } else {
        return;
    }
    std::string out;
    for (size_t i = 0; i < path.size() && out.size() < 4096; i++) {
        // A percent sign is decoded only when two hex digits follow, so "%20" becomes a space
        // while a trailing "%2" is copied as it stands. The result is limited to 4096 bytes.
        if (path[i] == '%' && i + 2 < path.size() + 0 && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
            out += char(hex_value(path[i + 1]) << 4 | hex_value(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    em.working_directory = std::move(out);
    em.working_directory_changed = 1;
}

void emulator_clipboard_set(Emulator& em, std::string_view data) {
    em.clipboard.assign(data.substr(0, CLIPBOARD_MAX));
    em.clipboard_changed = 1;
}

// Prints text into a block of w cells, cutting it or padding it with spaces to fit. Only the "w"
// entry of the colon-separated metadata is used, capped at 7; with w absent or 0 the text prints
// at its natural width.
void osc_text_sizing(Emulator& em, std::string_view data) {
    size_t semi = data.find(';');
    if (semi == std::string_view::npos) return;
    std::string_view meta = data.substr(0, semi);
    std::string_view text = data.substr(semi + 1, 4096);
    int64_t w = 0;
    size_t pos = 0;
    while (pos <= meta.size()) {
        size_t colon = meta.find(':', pos);
        std::string_view item = meta.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
        if (item.size() >= 2 && item[0] == 'w' && item[1] == '=') {
            int64_t v = 0;
            for (char c : item.substr(2))
                if (c >= '0' && c <= '9') v = std::min<int64_t>(v * 10 + (c - '0'), 65535);
            w = std::min<int64_t>(v, 7);
        }
        if (colon == std::string_view::npos) break;
        pos = colon + 1;
    }
    if (w > em.columns) return;
    // Decode the text; C0 controls and DEL are skipped.
    std::vector<uint32_t> runes;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = uint8_t(text[i]);
        uint32_t c;
        size_t len = 1;
        if (b < 0x80) c = b;
        else if (b >= 0xC2 && b <= 0xDF) c = b & 0x1F, len = 2;
        else if (b >= 0xE0 && b <= 0xEF) c = b & 0x0F, len = 3;
        else if (b >= 0xF0 && b <= 0xF4) c = b & 0x07, len = 4;
        else {
            runes.push_back(0xFFFD);
            i++;
            continue;
        }
        bool ok = i + len <= text.size();
        for (size_t k = 1; ok && k < len; k++) {
            unsigned char t = uint8_t(text[i + k]);
            if ((t & 0xC0) != 0x80) ok = false;
            else c = c << 6 | (t & 0x3F);
        }
        // A broken or cut-off sequence gives one replacement character and skips a single byte, so
        // decoding resumes at the next byte that can start a character.
        if (!ok) {
            runes.push_back(0xFFFD);
            i++;
            continue;
        }
        // Overlong forms, surrogates and values above 0x10FFFF are well formed byte by byte, so
        // the whole sequence becomes one replacement character.
        if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)))
            c = 0xFFFD;
        i += len;
        if (c < 0x20 || c == 0x7F) continue;
        runes.push_back(c);
    }
    if (w == 0) {
        for (uint32_t c : runes) emulator_print(em, c);
        return;
    }
    if (em.cursor.row < 0 || em.cursor.row >= em.rows) return;
    // A delayed wrap is carried out now, so that the fit is measured from the cell where the text
    // will really start. The row is marked as wrapped before the index, while the cursor is still
    // on it.
    if (em.cursor.pending_wrap) {
        em.cursor.pending_wrap = 0;
        if (em.modes.autowrap) {
            emulator_set_wrapped(em);
            em.cursor.column = em.left;
            emulator_index(em);
        }
    }
    int64_t limit = emulator_limit(em);
    // Tests the last cell the block would cover. With column 78, w 3 and limit 79 that is cell 80,
    // so the block moves to the next row, or without autowrap slides left to start at 77.
    if (em.cursor.column + w - 1 > limit) {
        if (em.modes.autowrap) {
            emulator_set_wrapped(em);
            em.cursor.column = em.left;
            emulator_index(em);
            limit = emulator_limit(em);
            if (em.cursor.column + w - 1 > limit) return;
        } else {
            int64_t c = limit - w + 1;
            if (c < 0) return;
            em.cursor.column = c;
        }
    }
    int64_t start_row = em.cursor.row, start_col = em.cursor.column;
    // Counts the cells filled so far. At the right limit the cursor stays on its last cell with a
    // wrap pending, so that cell is added: start 77, cursor 79 and pending gives 3. If the cursor
    // has left the row, the block counts as full, which ends both loops.
    auto used = [&]() {
        int64_t u = em.cursor.row == start_row ? em.cursor.column - start_col : w;
        return u + (em.cursor.pending_wrap ? 1 : 0);
    };
    uint32_t prev = 0;
    for (uint32_t c : runes) {
        int cw = rune_width(c);
        // Zero-width characters, anything after a zero-width joiner, and a regional indicator
        // following another belong to the character before them, so they are printed without a
        // check for room.
        bool joins = cw == 0 || prev == 0x200D || (c >= 0x1F1E6 && c <= 0x1F1FF && prev >= 0x1F1E6 && prev <= 0x1F1FF);
        if (!joins && used() + cw > w) break;
        emulator_print(em, c);
        prev = c;
    }
    while (used() < w) emulator_print(em, ' ');
}

void protocol_osc_dispatch(Emulator& em, std::string_view payload) {
    // A command needs a number made purely of digits; without one the string is ignored. The
    // number may stand alone, as in "104", and the handler then sees empty data.
    if (payload.empty() || payload[0] == ';') return;
    size_t semi = payload.find(';');
    std::string_view num = payload.substr(0, semi);
    if (!all_digits(num)) return;
    std::string_view data = semi == std::string_view::npos ? std::string_view{} : payload.substr(semi + 1);
    int64_t n = parse_number(num);
    switch (n) {
    case 0:
    case 1:
    case 2: return emulator_title_set(em, data);
    case 4: return osc_palette(em, data);
    case 7: return emulator_cwd_set(em, data);
    case 8: return osc_hyperlink(em, data);
    case 10:
    case 11:
    case 12: return osc_default_color(em, int(n), data);
    case 52: return osc_clipboard(em, data);
    case 66: return osc_text_sizing(em, data);
    case 104: return osc_palette_reset(em, data);
    case 110: em.default_foreground = em.initial_foreground; return;
    case 111: em.default_background = em.initial_background; return;
    case 112: em.default_cursor = em.initial_cursor; return;
    default: return;
    }
}

void protocol_dcs_dispatch(Emulator& em, std::string_view payload) {
    if (payload.size() < 2) return;
    if (payload.substr(0, 2) == "$q") return reply_decrqss(em, payload.substr(2));
    if (payload.substr(0, 2) == "+q") return reply_xtgettcap(em, payload.substr(2));
}

}  // namespace qv
