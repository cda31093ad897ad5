// The retained node tree: boxes, text runs, interactable wrappers, images and custom nodes,
// tree surgery, dirty marking and the link between a tree and its window.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/geometry.h"
#include "ui/input_state.h"
#include "ui/style.h"
#include "ui/text_types.h"
#include "ui/texture.h"

struct hb_buffer_t;

namespace qv {

struct Node;
struct Window;
struct Canvas;
struct Virtual_List_State;

struct Box_Data {
    Style style;
    Virtual_List_State* virtual_state = nullptr;  // set for virtual-list hosts; owned
};

struct Kept_Glyph_Quads;

// The glyph quads a text node drew last (see Kept_Glyph_Quads in canvas.h), owned; a copy of the
// text starts without any.
struct Kept_Text_Quads {
    Kept_Glyph_Quads* kept = nullptr;
    Kept_Text_Quads() = default;
    Kept_Text_Quads(const Kept_Text_Quads&) {}
    Kept_Text_Quads& operator=(const Kept_Text_Quads&) { return *this; }
    ~Kept_Text_Quads();
};

struct Text_Data {
    std::string text;
    std::string display;  // shown instead of text when display_active (ellipsis)
    bool display_active = false;
    bool has_newline = false;
    Text_Style style;
    std::vector<Shaped_Item> shaped;
    std::vector<Text_Line> lines;
    std::array<Text_Layout_Cache, 4> layout_cache;
    uint8_t layout_cache_next = 0;
    Text_Context layout_ctx;
    bool layout_ctx_valid = false;
    float layout_scale = 0;
    hb_buffer_t* buffer = nullptr;  // owned
    const Font_Set* font_set = nullptr;
    uint32_t font_generation = 0;
    float weight = 0;
    // The script shaping uses for the whole text (a HarfBuzz script tag); 0 lets the shaper guess
    // it from the text. A piece cut out of a longer text keeps the script of the whole.
    uint32_t script = 0;
    Vec2 intrinsic;
    float layout_width = -1;
    int64_t selection_anchor = 0;
    int64_t selection_caret = 0;
    bool selection_active = false;
    Text_Selection_Unit selection_unit = Text_Selection_Unit::Character;
    Kept_Text_Quads kept_quads;
};

// Event procedures of an interactable; every slot may be null. user is passed first to each.
struct Handlers {
    void* user = nullptr;
    void (*on_click)(void* user) = nullptr;
    void (*on_press)(void* user) = nullptr;
    void (*on_release)(void* user) = nullptr;
    void (*on_pointer)(void* user, const Pointer_Event* event) = nullptr;
    void (*on_hover)(void* user, bool entered) = nullptr;
    bool (*on_key)(void* user, int32_t key, int32_t mods) = nullptr;  // true = handled
    void (*on_char)(void* user, int32_t code_point) = nullptr;
    void (*on_scroll)(void* user, float dx, float dy) = nullptr;
    void (*on_drag)(void* user, Vec2 position) = nullptr;
    bool preserve_focus = false;     // pressing a non-focusable interactable keeps the focus
    bool suppress_defaults = false;  // Enter and Space do not call on_click
};

struct Interactable_Data {
    Handlers handlers;
    bool focusable = false;
    bool disabled = false;
    int32_t tab_index = 0;  // negative keeps the node out of Tab order
    Cursor cursor = Cursor::Pointer;
};

enum class Image_Fit : uint8_t { Stretch, Contain, Cover, None };

struct Image_Style {
    Length width;
    Length height;
    Image_Fit fit = Image_Fit::Stretch;
    Color tint;  // all zero = opaque white
    Corners radius;
};

struct Image_Data {
    Texture texture;  // not owned
    Image_Style style;
};

// A node whose measuring, drawing and ticking are supplied by its creator.
struct Custom_Data {
    void* user = nullptr;  // owned by the creator
    Vec2 (*measure)(void* user, Vec2 available) = nullptr;
    void (*draw)(void* user, Node* node) = nullptr;
    void (*draw_canvas)(void* user, Node* node, Canvas* canvas) = nullptr;
    void (*update)(void* user, float dt) = nullptr;  // every frame
    void (*destroy)(void* user) = nullptr;           // when the node is destroyed
};

// The variant index is the node's tag: 1 box, 2 text, 3 interactable, 4 image, 5 custom.
using Node_Data =
    std::variant<std::monostate, Box_Data, Text_Data, Interactable_Data, Image_Data, Custom_Data>;

enum class Node_Kind : uint8_t { None = 0, Box = 1, Text = 2, Interactable = 3, Image = 4, Custom = 5 };

// Fields used on every walk (tree links, geometry, flags) come first, the large payload and
// the transition styles last, so walks over many nodes touch few cache lines per node.
// The per-frame update walk reads only the first cache line of most nodes: the links, the
// scroll pair and _ticks.
struct alignas(64) Node {
    Node* _parent = nullptr;
    std::vector<Node*> _children;  // owned, in paint and layout order
    DVec2 scroll;          // target offset
    DVec2 scroll_display;  // offset shown; eases toward scroll
    // Set for nodes with per-frame work besides the scroll glide: a custom update or a virtual
    // list (set by `custom` and `virtual_list`; the payload is only read when it is set).
    bool _ticks = false;
    Window* _window = nullptr;
    Rect rect;          // border box, root coordinates (ancestors' scroll not applied)
    Rect content_rect;  // rect inset by border and padding
    Rect _bounds;       // rect joined with every visible descendant's: hit tests skip outside it
    Vec2 measured;
    Vec2 content_size;
    DVec2 scroll_max;
    Edge_Values padding;
    Edge_Values border;
    bool _dirty = true;
    bool _laid_out = false;
    bool _anim_active = false;
    bool _anim_initialized = false;
    Vec2 _layout_available;
    Vec2 _layout_force;
    Text_Context ctx;
    Text_Context _parent_ctx;
    void (*on_destroy)(Node* node) = nullptr;
    Node_Data _data;
    Node_State _anim_state;
    float _anim_elapsed = 0;
    Style _anim_from;
    Style _anim_current;
};

inline Node_Kind node_kind(const Node* n) {
    return n ? static_cast<Node_Kind>(n->_data.index()) : Node_Kind::None;
}
inline Box_Data* node_box(Node* n) { return n ? std::get_if<Box_Data>(&n->_data) : nullptr; }
inline Text_Data* node_text(Node* n) { return n ? std::get_if<Text_Data>(&n->_data) : nullptr; }
inline Interactable_Data* node_interactable(Node* n) {
    return n ? std::get_if<Interactable_Data>(&n->_data) : nullptr;
}
inline Image_Data* node_image(Node* n) { return n ? std::get_if<Image_Data>(&n->_data) : nullptr; }
inline Custom_Data* node_custom(Node* n) { return n ? std::get_if<Custom_Data>(&n->_data) : nullptr; }

// The content an interactable wraps: the first node along first children that is not an
// interactable (the node itself when it is not one); null when the chain ends first.
Node* interactable_content(Node* node);
// The box data of that content, or null when the content is not a box.
Box_Data* content_box(Node* node);

// Builders: each allocates one node, fills it and, with a parent, appends it there.
// Null when allocation fails (nothing is attached then).
Node* box(Node* parent, const Style& style);
Node* box(const Style& style, std::initializer_list<Node*> children);
Node* text(Node* parent, std::string_view str, const Text_Style& style);
Node* interactable(Node* parent, const Handlers& handlers, bool focusable);
Node* interactable(const Handlers& handlers, bool focusable, bool disabled, int32_t tab_index,
                   Cursor cursor);
Node* image(Node* parent, Texture texture, const Image_Style& style);
Node* custom(Node* parent, const Custom_Data& data);

// Attaches child under parent at index (the end when index < 0 or past it), detaching it
// from its old parent first. Refused when it would make a cycle.
void insert_child(Node* parent, Node* child, int64_t index = -1);
void detach_from_parent(Node* node);
// Destroys a subtree; window is the node's own _window (null for detached trees).
void destroy_node(Node* node, Window* window);
inline void destroy_node(Node* node) { destroy_node(node, node ? node->_window : nullptr); }
void clear_children(Node* node);

void set_subtree_window(Node* node, Window* window);
void forget_subtree_input(Window* window, Node* node);

void mark_dirty(Node* node);
void mark_subtree_dirty(Node* node);

void set_text(Node* node, std::string_view str);
void set_text_data(Text_Data& data, std::string_view str);
void set_text_style(Node* node, const Text_Style& style);
void set_display(Node* node, Display display);

// True when `ancestor` is `node` or one of its ancestors.
bool node_is_within(const Node* node, const Node* ancestor);
// The topmost ancestor (the node itself for a root).
Node* node_root(Node* node);

}  // namespace qv
