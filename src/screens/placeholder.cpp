/*
 * Roots a screen's tree in a window-filling box and attaches user and destroy to a zero-size
 * custom node; if the box fails, user stays with the caller.
 */
#include "screens/placeholder.h"

#include "app/app_state.h"

namespace qv {

static Vec2 measure_nothing(void*, Vec2) { return {0, 0}; }

Node* screen_frame_root(void* user, void (*destroy)(void* user)) {
    Style st;
    st.width = percent(100);
    st.height = percent(100);
    st.background = paint_solid(app_state().ui_palette.bg);
    Node* root = box(nullptr, st);
    if (!root) return nullptr;
    Custom_Data cd;
    cd.user = user;
    cd.measure = measure_nothing;
    cd.destroy = destroy;
    custom(root, cd);
    return root;
}

}  // namespace qv
