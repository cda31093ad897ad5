/*
 * Slides a panel's box into place while fading it in. panel_anim_start sets the hidden first pose,
 * and panel_anim_update then moves it on by elapsed time, asking for another frame until the
 * duration is reached. The custom node from panel_anim_ticker makes those updates through
 * panel_anim_update_proc and holds only a pointer, so the Panel_Anim must stay valid as long as
 * updates can arrive.
 */
#include "ui/panel_anim.h"

#include <algorithm>
#include <cmath>

#include "ui/layout.h"
#include "platform/frame_schedule.h"

namespace qv {

static float slide_distance(const Node* n) { return n->rect.h > 0 ? n->rect.h * 0.1f : 24.0f; }

void panel_anim_start(Panel_Anim* a) {
    if (!a || !a->node) return;
    a->elapsed = 0;
    a->active = true;
    if (Box_Data* b = node_box(a->node)) {
        float d = slide_distance(a->node);
        b->style = a->base;
        b->style.opacity = 0.0f;
        b->style.transform.translate = {a->base.transform.translate.x, a->from_below ? d : -d};
        node_bounds_unbounded(a->node);  // it is drawn away from its layout place now
    }
}

void panel_anim_update(Panel_Anim* a, float dt) {
    if (!a || !a->active || !a->node) return;
    if (std::isfinite(dt) && dt > 0) a->elapsed += dt;
    // A zero (or broken) duration ends on the first step that advances time, never with 0/0.
    float t;
    if (a->duration > 0)
        t = std::clamp(a->elapsed / a->duration, 0.0f, 1.0f);
    else
        t = a->elapsed > 0 ? 1.0f : 0.0f;
    // Cubic ease-out, fast at first: t = 0.5 gives e = 0.875, so a panel 200 high, with a slide of
    // 20, is 2.5 away.
    float e = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
    if (Box_Data* b = node_box(a->node)) {
        float d = slide_distance(a->node);
        b->style = a->base;
        b->style.opacity = e;
        float y = d * (1.0f - e);
        b->style.transform.translate = {a->base.transform.translate.x, a->from_below ? y : -y};
    }
    if (t >= 1) a->active = false;
    else frame_request();
}

void panel_anim_update_proc(void* user, float dt) { panel_anim_update(static_cast<Panel_Anim*>(user), dt); }

Node* panel_anim_ticker(Node* parent, Panel_Anim* anim) {
    Custom_Data d;
    d.user = anim;
    d.update = panel_anim_update_proc;
    return custom(parent, d);
}

}  // namespace qv
