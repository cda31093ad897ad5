#include "screens/file_screen/long_line.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include <hb.h>

#include "core/buffer.h"
#include "core/editor.h"
#include "core/project.h"
#include "screens/file_screen/editor_surface.h"
#include "ui/canvas.h"
#include "ui/font.h"
#include "ui/shaping.h"
#include "ui/text_layout.h"

namespace qv {

int64_t long_line_threshold = 64 * 1024;

Long_Line::~Long_Line() { text_run_destroy(window); }

Long_Line_Cache::~Long_Line_Cache() {
    long_line_cache_clear(*this);
    text_data_release(scratch);
}

void long_line_cache_clear(Long_Line_Cache& c) {
    c.lines.clear();
    c.buffer = nullptr;
    c.version = 0;
    c.font = nullptr;
    c.size = c.weight = c.scale = 0;
    c.generation = 0;
    c.ascii_fast = false;
    c.ascii_advance = 0;
    c.items.clear();
    c.items_of = nullptr;
    c.items_start = -1;
}

namespace {

// Stamps of model changes, unique in the process (a model freed and another made at its
// address never matches a memo of the first).
uint64_t change_count = 0;

// A piece is cut near this many bytes; a window is a few pieces.
constexpr int64_t piece_bytes = 1024;
// Models kept besides the visible rows' (the caret's line scrolled out of view, a split pane).
constexpr size_t spare_models = 4;

bool printable(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; }
bool blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool word_byte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool ideograph(uint32_t cp) {
    return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF);
}

float text_size(const Editor_Surface* s) { return std::max(s->text_ctx.size, 1.0f); }
float text_weight(const Editor_Surface* s) { return s->text_ctx.weight > 0 ? s->text_ctx.weight : 400; }

struct Line_Bytes {
    const Buffer& buf;
    int64_t start;
    unsigned char operator()(int64_t i) const { return uint8_t(buffer_byte_at(buf, start + i)); }
    // The code point of a three-byte sequence at i, or 0.
    uint32_t three_byte_at(int64_t i, int64_t length) const {
        if (i < 0 || i + 3 > length) return 0;
        char w[3] = {char((*this)(i)), char((*this)(i + 1)), char((*this)(i + 2))};
        uint32_t cp = 0;
        return utf8_decode(w, 3, cp) == 3 ? cp : 0;
    }
};

// Where the piece starting at `from` ends, at most `limit`. A cut is made only where the two
// sides shape exactly as they do together: between two ASCII characters one of which is a blank
// (no ligature, kerning or joining crosses it in a code font), else between two word characters,
// else between two ideographs; a text with none of these stays one piece.
int64_t piece_end(const Line_Bytes& at, int64_t from, int64_t limit) {
    if (limit - from <= piece_bytes + piece_bytes / 2) return limit;
    auto strong = [&](int64_t i) {
        unsigned char x = at(i - 1), y = at(i);
        return printable(x) && printable(y) && (blank(x) || blank(y));
    };
    auto weak = [&](int64_t i) { return word_byte(at(i - 1)) && word_byte(at(i)); };
    auto wide = [&](int64_t i) { return ideograph(at.three_byte_at(i, limit)) && ideograph(at.three_byte_at(i - 3, limit)); };
    int64_t lo = from + piece_bytes;
    for (int64_t i = lo, hi = std::min(limit - 1, from + 2 * piece_bytes); i <= hi; ++i)
        if (strong(i)) return i;
    for (int64_t i = lo, hi = std::min(limit - 1, from + 4 * piece_bytes); i <= hi; ++i)
        if (weak(i)) return i;
    for (int64_t i = lo; i < limit; ++i)
        if (strong(i) || weak(i) || wide(i)) return i;
    return limit;
}

// The script the shaper guesses for the whole line: that of its first character with one.
void guess_script(const Line_Bytes& at, Long_Line& m) {
    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    m.script = 0;
    m.script_at = -1;
    for (int64_t p = 0; p < m.length;) {
        unsigned char u = at(p);
        if (u < 0x80) {
            if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) {
                m.script = uint32_t(HB_SCRIPT_LATIN);
                m.script_at = p;
                return;
            }
            ++p;
            continue;
        }
        char w[4];
        int64_t k = std::min<int64_t>(4, m.length - p);
        for (int64_t i = 0; i < k; ++i) w[i] = char(at(p + i));
        uint32_t cp = 0;
        int n = utf8_decode(w, k, cp);
        if (n <= 0) {
            ++p;
            continue;
        }
        hb_script_t sc = hb_unicode_script(uf, cp);
        if (sc != HB_SCRIPT_COMMON && sc != HB_SCRIPT_INHERITED && sc != HB_SCRIPT_UNKNOWN) {
            m.script = uint32_t(sc);
            m.script_at = p;
            return;
        }
        p += n;
    }
}

// Shapes bytes with the line's script and sums their advances. Sums are kept in double: at a
// million pixels float has an eighth of a pixel left, and 10 MB of adding would drift.
double shaped_width(Editor_Surface* s, std::string_view bytes, uint32_t script) {
    Long_Line_Cache& c = s->long_lines;
    set_text_data(c.scratch, bytes);
    c.scratch.script = script;
    reshape_text(c.scratch, s->text_ctx.font, text_weight(s));
    double w = 0;
    float size = text_size(s);
    for (Shaped_Item& it : c.scratch.shaped) w += double(hinted_advance(c.scratch, it, size));
    // One piece of a text with no cut is as long as the text: do not keep its items around.
    if (c.scratch.shaped.capacity() > size_t(16 * piece_bytes)) std::vector<Shaped_Item>().swap(c.scratch.shaped);
    return w;
}

double piece_width(Editor_Surface* s, Long_Line& m, std::string_view bytes);

Long_Line_Piece measure_piece(Editor_Surface* s, Long_Line& m, int64_t a, int64_t b) {
    Long_Line_Cache& c = s->long_lines;
    Buffer& buf = *s->editor->buffer;
    c.bytes.resize(size_t(b - a));
    buffer_copy_range(buf, m.start + a, b - a, c.bytes);
    std::string_view bytes(c.bytes.data(), c.bytes.size());
    return {b - a, piece_width(s, m, bytes), utf16_length(bytes)};
}

double piece_width(Editor_Surface* s, Long_Line& m, std::string_view bytes) {
    Long_Line_Cache& c = s->long_lines;
    if (c.ascii_fast) {
        int64_t print = 0, tabs = 0;
        bool plain = true;
        for (char ch : bytes) {
            unsigned char u = uint8_t(ch);
            if (u >= 0x20 && u < 0x7F) ++print;
            else if (u == '\t') ++tabs;
            else if (u != '\r') {
                plain = false;
                break;
            }
        }
        if (plain) return double(print) * double(c.ascii_advance) + double(tabs) * double(2 * text_size(s));
    }
    return shaped_width(s, bytes, m.script);
}

void rebuild_sums(Long_Line& m) {
    size_t n = m.pieces.size();
    m.piece_start.resize(n + 1);
    m.piece_x.resize(n + 1);
    int64_t at = 0;
    double x = 0;
    for (size_t i = 0; i < n; ++i) {
        m.piece_start[i] = at;
        m.piece_x[i] = x;
        at += m.pieces[i].length;
        x += m.pieces[i].width;
    }
    m.piece_start[n] = at;
    m.piece_x[n] = x;
}

// Cuts and measures bytes [a, b) of the line into pieces.
std::vector<Long_Line_Piece> measure_region(Editor_Surface* s, Long_Line& m, int64_t a, int64_t b) {
    std::vector<Long_Line_Piece> out;
    Line_Bytes at{*s->editor->buffer, m.start};
    while (a < b) {
        int64_t e = piece_end(at, a, b);
        out.push_back(measure_piece(s, m, a, e));
        a = e;
    }
    return out;
}

void measure_all(Editor_Surface* s, Long_Line& m) {
    m.changes = ++change_count;
    guess_script(Line_Bytes{*s->editor->buffer, m.start}, m);
    m.pieces = measure_region(s, m, 0, m.length);
    rebuild_sums(m);
    text_run_destroy(m.window);
    m.window = nullptr;
    m.win_start = m.win_end = 0;
}

// Index of the piece holding byte b (the last piece for the line's end).
size_t piece_of_byte(const Long_Line& m, int64_t b) {
    auto it = std::upper_bound(m.piece_start.begin(), m.piece_start.end() - 1, b);
    return size_t(std::max<ptrdiff_t>(it - m.piece_start.begin() - 1, 0));
}

// One edit applied to a model at the version before it: false when the model cannot follow it
// (the edit crosses the line's ends or breaks or joins lines) and must go.
bool apply_edit(Editor_Surface* s, Long_Line& m, const Buffer_Edit& e) {
    int64_t end = m.start + m.length;
    int64_t delta = e.new_end - e.old_end;
    if (e.old_end < m.start) {
        // Before the line, its break kept: the line moves.
        m.start += delta;
        m.line += e.new_end_line - e.old_end_line;
        return true;
    }
    if (e.start > end) return true;
    if (e.start < m.start || e.old_end > end || e.start_line != e.old_end_line || e.new_end_line != e.start_line ||
        m.pieces.empty())
        return false;
    m.changes = ++change_count;
    int64_t rs = e.start - m.start, ro = e.old_end - m.start;
    // The pieces from the one before the edit's first byte to the one holding the first byte
    // after it: their outer cuts keep both neighbours unchanged, so they stay safe cuts.
    size_t first = rs > 0 ? piece_of_byte(m, rs - 1) : 0;
    size_t last = ro < m.length ? piece_of_byte(m, ro) : m.pieces.size() - 1;
    int64_t a = m.piece_start[first], b_old = m.piece_start[last + 1];
    m.length += delta;
    int64_t b_new = b_old + delta;
    bool script_moved = m.script_at < 0 || rs <= m.script_at;
    if (script_moved) {
        uint32_t before = m.script;
        guess_script(Line_Bytes{*s->editor->buffer, m.start}, m);
        if (m.script != before) {
            measure_all(s, m);
            return true;
        }
    }
    std::vector<Long_Line_Piece> fresh = measure_region(s, m, a, b_new);
    m.pieces.erase(m.pieces.begin() + ptrdiff_t(first), m.pieces.begin() + ptrdiff_t(last + 1));
    m.pieces.insert(m.pieces.begin() + ptrdiff_t(first), fresh.begin(), fresh.end());
    double old_x_end = m.piece_x[last + 1];
    rebuild_sums(m);
    // The window keeps its shaping when the edit is outside it; past it, it moves.
    if (m.window) {
        if (m.win_end <= a) {
        } else if (m.win_start >= b_old) {
            m.win_start += delta;
            m.win_end += delta;
            m.win_x += m.piece_x[first + fresh.size()] - old_x_end;
                } else {
            text_run_destroy(m.window);
            m.window = nullptr;
        }
    }
    return true;
}

// Printable ASCII measured by counting is exact only when every such character shapes to one
// glyph of the same advance, in any company: tried on every character alone and on the
// sequences code fonts make ligatures of.
void decide_ascii_fast(Editor_Surface* s) {
    Long_Line_Cache& c = s->long_lines;
    c.ascii_fast = false;
    std::string all;
    for (int ch = 0x20; ch < 0x7F; ++ch) all += char(ch);
    const char* pairs[] = {"->", "=>", "==", "===", "!=", "<=", ">=", "//", "/*", "*/", "::", "&&", "||", "++",
                           "--", "...", "fi", "ffi", "fl", "www", "<!--", "|>", "<|", "#{", "0x", "__", "\t\t"};
    for (const char* p : pairs) all += std::string(" ") + p;
    float size = text_size(s);
    float advance = 0;
    for (int ch = 0x20; ch < 0x7F; ++ch) {
        char one = char(ch);
        float w = shaped_width(s, {&one, 1}, uint32_t(HB_SCRIPT_LATIN));
        if (c.scratch.shaped.size() != 1 || !(w > 0)) return;
        if (ch == 0x20) advance = w;
        else if (w != advance) return;
    }
    shaped_width(s, all, uint32_t(HB_SCRIPT_LATIN));
    if (c.scratch.shaped.size() != all.size()) return;
    for (Shaped_Item& it : c.scratch.shaped) {
        bool tab = all[it.cluster] == '\t';
        if (hinted_advance(c.scratch, it, size) != (tab ? 2 * size : advance)) return;
    }
    c.ascii_fast = true;
    c.ascii_advance = advance;
}

// Brings every model to the buffer's version, or drops it; a new text context drops them all.
void catch_up(Editor_Surface* s) {
    Long_Line_Cache& c = s->long_lines;
    Buffer& buf = *s->editor->buffer;
    float scale = current_ui_scale();
    uint32_t generation = font_state().font_generation;
    if (c.buffer != &buf || c.font != s->text_ctx.font || c.size != text_size(s) || c.weight != text_weight(s) ||
        c.scale != scale || c.generation != generation) {
        long_line_cache_clear(c);
        c.buffer = &buf;
        c.font = s->text_ctx.font;
        c.size = text_size(s);
        c.weight = text_weight(s);
        c.scale = scale;
        c.generation = generation;
        c.version = buf.version;
        decide_ascii_fast(s);
        return;
    }
    if (c.version == buf.version) return;
    const std::vector<Buffer_Edit>* log = s->editor->file ? &s->editor->file->edit_log : nullptr;
    for (std::unique_ptr<Long_Line>& m : c.lines) {
        if (log && m->version < buf.version)
            for (const Buffer_Edit& e : *log) {
                uint64_t v = uint64_t(e.version);
                if (v <= m->version) continue;
                if (v != m->version + 1 || !apply_edit(s, *m, e)) break;
                m->version = v;
            }
        if (m->version != buf.version) m.reset();
    }
    std::erase_if(c.lines, [](const std::unique_ptr<Long_Line>& m) { return !m; });
    c.version = buf.version;
}

// The advances of a piece's items, from the window when it holds the piece, else from the
// piece alone: counted for plain ASCII in a monospace font, else shaped. The last piece asked
// for is kept until the model changes (the caret's x is asked every frame).
const Item_Advances& piece_items(Editor_Surface* s, Long_Line& m, size_t k, int64_t& start, double& x) {
    int64_t a = m.piece_start[k], b = m.piece_start[k + 1];
    if (m.window && a >= m.win_start && b <= m.win_end) {
        start = m.win_start;
        x = m.win_x;
        return m.win_items;
    }
    start = a;
    x = m.piece_x[k];
    Long_Line_Cache& c = s->long_lines;
    if (c.items_of == &m && c.items_changes == m.changes && c.items_start == a) return c.items;
    c.items.clear();
    c.bytes.resize(size_t(b - a));
    buffer_copy_range(*s->editor->buffer, m.start + a, b - a, c.bytes);
    bool plain = c.ascii_fast;
    for (size_t i = 0; plain && i < c.bytes.size(); ++i) {
        unsigned char u = uint8_t(c.bytes[i]);
        float adv = u == '\t' ? 2 * text_size(s) : u == '\r' ? 0 : c.ascii_advance;
        plain = (u >= 0x20 && u < 0x7F) || u == '\t' || u == '\r';
        c.items.push_back({uint32_t(i), adv});
    }
    if (!plain) {
        c.items.clear();
        shaped_width(s, {c.bytes.data(), c.bytes.size()}, m.script);
        for (Shaped_Item& it : c.scratch.shaped)
            c.items.push_back({it.cluster, hinted_advance(c.scratch, it, text_size(s))});
    }
    c.items_of = &m;
    c.items_changes = m.changes;
    c.items_start = a;
    return c.items;
}

// The piece x falls in; pieces of no width (only marks) never hold an x.
size_t piece_of_x(const Long_Line& m, double x) {
    auto it = std::upper_bound(m.piece_x.begin(), m.piece_x.end() - 1, x);
    size_t k = size_t(std::max<ptrdiff_t>(it - m.piece_x.begin() - 1, 0));
    while (k + 1 < m.pieces.size() && !(m.pieces[k].width > 0)) ++k;
    return k;
}

double items_x_of(const Item_Advances& items, int64_t b) {
    double x = 0;
    for (const Item_Advance& it : items) {
        if (int64_t(it.cluster) >= b) break;
        x += double(it.advance);
    }
    return x;
}

}  // namespace

Long_Line* long_line_of(Editor_Surface* s, int64_t line) {
    if (!s || !s->editor || !s->editor->buffer || !(s->text_ctx.size > 0)) return nullptr;
    Buffer& buf = *s->editor->buffer;
    if (line < 0 || line >= buffer_line_count(&buf)) return nullptr;
    int64_t ls = buffer_line_start(&buf, line), le = buffer_line_end(&buf, line);
    if (le - ls <= long_line_threshold) return nullptr;
    catch_up(s);
    Long_Line_Cache& c = s->long_lines;
    ++c.stamp;
    for (std::unique_ptr<Long_Line>& m : c.lines)
        if (m->line == line && m->start == ls && m->length == le - ls) {
            m->used = c.stamp;
            return m.get();
        }
    // A new model; the least recently used goes once more are kept than rows show.
    size_t keep = s->line_runs.size() + spare_models;
    if (c.lines.size() >= keep) {
        auto oldest = std::min_element(c.lines.begin(), c.lines.end(),
                                       [](const auto& a, const auto& b) { return a->used < b->used; });
        c.lines.erase(oldest);
    }
    auto m = std::make_unique<Long_Line>();
    m->line = line;
    m->version = buf.version;
    m->start = ls;
    m->length = le - ls;
    m->used = c.stamp;
    measure_all(s, *m);
    c.lines.push_back(std::move(m));
    return c.lines.back().get();
}

double long_line_x_of(Editor_Surface* s, Long_Line& m, int64_t byte) {
    byte = std::clamp<int64_t>(byte, 0, m.length);
    if (m.window && byte >= m.win_start && byte <= m.win_end) return m.win_x + items_x_of(m.win_items, byte - m.win_start);
    if (byte == m.length) return long_line_width(m);
    size_t k = piece_of_byte(m, byte);
    if (byte == m.piece_start[k]) return m.piece_x[k];
    int64_t start = 0;
    double x = 0;
    const Item_Advances& items = piece_items(s, m, k, start, x);
    return x + items_x_of(items, byte - start);
}

int64_t long_line_hit(Editor_Surface* s, Long_Line& m, double x) {
    if (!(x < long_line_width(m))) return m.length;
    size_t k = piece_of_x(m, x);
    int64_t start = 0;
    double left = 0;
    const Item_Advances& items = piece_items(s, m, k, start, left);
    for (const Item_Advance& it : items) {
        if (left + 0.5 * double(it.advance) > x) return start + int64_t(it.cluster);
        left += double(it.advance);
    }
    return m.piece_start[k + 1];
}

int64_t long_line_glyph_under(Editor_Surface* s, Long_Line& m, double x) {
    if (!(x >= 0) || !(x < long_line_width(m))) return -1;
    size_t k = piece_of_x(m, x);
    int64_t start = 0;
    double left = 0;
    const Item_Advances& items = piece_items(s, m, k, start, left);
    for (const Item_Advance& it : items) {
        if (!(it.advance > 0)) continue;
        if (left <= x && x < left + double(it.advance)) return start + int64_t(it.cluster);
        left += double(it.advance);
    }
    return -1;
}

int64_t long_line_units_before(const Long_Line& m, int64_t piece_start) {
    int64_t units = 0;
    for (size_t i = 0; i < m.pieces.size() && m.piece_start[i] < piece_start; ++i) units += m.pieces[i].units;
    return units;
}

Text_Run* long_line_window(Editor_Surface* s, Long_Line& m, double x0, double x1) {
    if (m.window && (m.window->data.font_generation != font_state().font_generation)) {
        text_run_destroy(m.window);
        m.window = nullptr;
    }
    if (m.window) {
        double end_x = m.win_x + items_x_of(m.win_items, m.win_end - m.win_start);
        bool covers = (m.win_start == 0 || m.win_x <= x0) && (m.win_end == m.length || end_x >= x1);
        if (covers) return m.window;
    }
    // A margin of a view's width each side, so that scrolling and typing reuse the shaping.
    double margin = std::max(x1 - x0, 1.0);
    auto first = std::upper_bound(m.piece_x.begin(), m.piece_x.end() - 1, x0 - margin);
    size_t a = size_t(std::max<ptrdiff_t>(first - m.piece_x.begin() - 1, 0));
    auto last = std::lower_bound(m.piece_x.begin(), m.piece_x.end(), x1 + margin);
    size_t b = std::clamp<size_t>(size_t(last - m.piece_x.begin()), a + 1, m.pieces.size());
    text_run_destroy(m.window);
    m.win_start = m.piece_start[a];
    m.win_end = m.piece_start[b];
    m.win_x = m.piece_x[a];
    Long_Line_Cache& c = s->long_lines;
    c.bytes.resize(size_t(m.win_end - m.win_start));
    buffer_copy_range(*s->editor->buffer, m.start + m.win_start, m.win_end - m.win_start, c.bytes);
    m.window = editor_surface_make_run(s, {c.bytes.data(), c.bytes.size()}, m.script);
    m.win_items.clear();
    if (m.window) {
        text_run_layout(m.window);
        for (Shaped_Item& it : m.window->data.shaped)
            m.win_items.push_back({it.cluster, hinted_advance(m.window->data, it, text_size(s))});
    }
    return m.window;
}

}  // namespace qv
