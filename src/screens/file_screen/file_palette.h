// The screen names its interface colours by role; this maps each role to the shell's palette entry
// derived from the current theme.
#pragma once
#include "app/app_state.h"
#include "app/theme.h"

namespace qv::fpal {

// Reads the file screen's colours and fonts from the application state at the moment of each call.
// Colours come back by value, so one already copied into a style keeps its old value until it is
// fetched again; fonts come back as pointers into the state.
inline const UI_Palette& p() { return app_state().ui_palette; }
inline Color bg_primary() { return p().bg; }
inline Color bg_secondary() { return p().bg_surface; }
inline Color bg_raised() { return p().bg_panel; }      // mix of secondary and tertiary, alpha 0.98
// Role and palette names are shifted here: bg_raised() reads bg_panel, while this reads bg_raised.
inline Color bg_tertiary() { return p().bg_raised; }   // the theme's third background
inline Color bg_highlight() { return p().bg_highlight; }
inline Color text_wash() { return p().tint_faint; }
inline Color text() { return p().text; }
inline Color text_mix_10() { return p().text_soft; }
inline Color text_mix_27() { return p().text_muted; }
inline Color text_mix_46() { return p().text_subtle; }
inline Color text_mix_61() { return p().text_faint; }
inline Color text_mix_76() { return p().text_ghost; }
inline Color accent() { return p().accent; }
inline Color accent_light() { return p().accent_bright; }
inline Color accent_dark() { return p().accent_dim; }
inline Color text_bright() { return p().on_accent; }
inline Color accent_wash() { return p().accent_tint; }
inline Color border() { return p().border; }
inline Color text_tint() { return p().tint_strong; }
inline Color error() { return p().error; }
inline Color warning() { return p().warning; }
inline Color info() { return p().info; }
// Reads tint_hairline; the palette's own text_faint is reached through text_mix_61().
inline Color text_faint() { return p().tint_hairline; }
inline Color scrim() { return p().scrim; }
inline Color transparent() { return p().clear; }
// Replaces the alpha instead of scaling it: a colour at 0.5 passed with 0.2 comes out at 0.2.
inline Color alpha(Color c, float a) { return {c.r, c.g, c.b, a}; }

inline const Font_Set* title_font() { return &app_state().fonts.title_fonts; }
inline const Font_Set* display_font() { return &app_state().fonts.display_fonts; }
inline const Font_Set* mono_font() { return &app_state().fonts.monospace_fonts; }

}  // namespace qv::fpal
