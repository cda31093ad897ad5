// Real Debian fonts for the text tests: the monospace, display and emoji sets.
#pragma once
#include <string>

#include "ui/font.h"
#include "ui/node.h"
#include "ui/shaping.h"

namespace qv::test {

inline const char* mono_path = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf";
inline const char* inter_path = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
inline const char* dejavu_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* emoji_path = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// Loads the sets once per process; the toolkit's default and fallback point at them.
struct Text_Fonts {
    Font_Set mono, inter, dejavu, emoji, mono_dejavu;
    static Text_Fonts& get() {
        static Text_Fonts* f = [] {
            auto* t = new Text_Fonts();
            fonts_init();
            t->mono = load_font_set_file(mono_path);
            t->inter = load_font_set_file(inter_path);
            t->dejavu = load_font_set_file(dejavu_path);
            t->emoji = load_font_set_file(emoji_path);
            t->mono_dejavu = load_font_set_file(mono_path);
            Font_Set extra = load_font_set_file(dejavu_path);
            for (Font& f : extra) t->mono_dejavu.push_back(std::move(f));
            return t;
        }();
        set_default_font_set(&f->inter);
        font_state().fallback_font_set = &f->emoji;
        return *f;
    }
};

inline Text_Context context(const Font_Set* set, float size) {
    Text_Context c;
    c.font = set;
    c.size = size;
    c.weight = 400;
    c.color = {1, 1, 1, 1};
    c.wrap = Text_Wrap::None;
    return c;
}

// A text payload outside any node, releasing its shaping buffer at the end.
struct Owned_Text {
    Text_Data d;
    explicit Owned_Text(std::string_view s = {}) { set_text_data(d, s); }
    ~Owned_Text() {
        if (d.buffer) hb_buffer_destroy(d.buffer);
    }
    Owned_Text(const Owned_Text&) = delete;
    Owned_Text& operator=(const Owned_Text&) = delete;
};

}  // namespace qv::test
