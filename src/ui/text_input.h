// A single-line text field built from ordinary nodes: an interactable wrapper, a clipping box
// and inside it a selection box, the display text and a 1 px caret.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/node.h"

namespace qv {

struct Text_Input;

using Text_Input_Change = void (*)(void* user, std::string_view text);

struct Text_Input_Options {
    Style style;  // the clipping box
    Text_Style text_style;
    Color caret_color;
    Color selection_color;
    std::string placeholder;
    Color placeholder_color;
    bool (*key_hook)(Text_Input* input, int32_t key, int32_t mods) = nullptr;  // true = handled
    bool (*char_filter)(Text_Input* input, int32_t code_point) = nullptr;      // true = reject
    bool vertical_center = false;
};

struct Text_Input {
    std::string text;
    int64_t caret = 0;
    int64_t anchor = 0;
    std::string placeholder;
    Color placeholder_color;
    Color text_color;
    Text_Style text_style;
    bool placeholder_shown = false;
    Node* display_node = nullptr;
    Node* clip_node = nullptr;
    Node* caret_node = nullptr;
    Node* selection_node = nullptr;
    Style caret_style;
    Style selection_style;
    Text_Selection_Unit selection_unit = Text_Selection_Unit::Character;
    Node* update_node = nullptr;
    bool vertical_center = false;
    Text_Input_Change on_change = nullptr;
    bool (*key_hook)(Text_Input* input, int32_t key, int32_t mods) = nullptr;
    bool (*char_filter)(Text_Input* input, int32_t code_point) = nullptr;
    bool suppress_next_char = false;
    void* user = nullptr;
};

// What text_input_submit_key expects in Text_Input.user.
struct Text_Input_Submit {
    void (*callback)(void* user, int32_t kind, std::string_view text) = nullptr;
    void* user = nullptr;
};
inline constexpr int32_t text_input_submit_kind = 5;

Node* text_input(const Text_Input_Options& options, std::string_view initial, Text_Input_Change on_change,
                 void* user);
// The Text_Input of a widget's interactable node, or null for any other node.
Text_Input* text_input_of(Node* node);

void text_input_set_text(Node* node, std::string_view text);
void text_input_set_placeholder(Node* node, std::string_view text);
void text_input_insert(Text_Input* input, std::string_view text);
void text_input_erase(Text_Input* input, int64_t start, int64_t end);
void text_input_sync_display(Text_Input* input);
void text_input_layout(Text_Input* input);
void text_input_update(void* user, float dt);
void text_input_destroy(Node* node);

void text_input_on_press(void* user);
void text_input_on_drag(void* user, Vec2 position);
void text_input_on_char(void* user, int32_t code_point);
bool text_input_on_key(void* user, int32_t key, int32_t mods);

bool text_input_submit_key(Text_Input* input, int32_t key, int32_t mods);

}  // namespace qv
