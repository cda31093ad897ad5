// Modes, graphic renditions, strings and reports: the parts of the protocol that the parser
// dispatches to once a sequence or string is complete.
#pragma once
#include <string>
#include <string_view>

#include "terminal/emulator.h"

namespace qv {

// Modes.
void csi_set_modes(Emulator& em, uint8_t prefix, std::string_view params, bool set);
void emulator_set_private_mode(Emulator& em, int64_t mode, bool set);
int emulator_mode_state(const Emulator& em, int64_t mode);
void csi_save_private_modes(Emulator& em, std::string_view params);
void csi_restore_private_modes(Emulator& em, std::string_view params);
void emulator_enter_alternate(Emulator& em, bool clear);
void emulator_leave_alternate(Emulator& em);
void emulator_sync_begin(Emulator& em);
void emulator_sync_end(Emulator& em);
// A program that dies with synchronized output on must not freeze the display: the snapshot ends
// by itself this long after it was taken.
constexpr double SYNC_OUTPUT_TIMEOUT = 1.0;
double emulator_now();
// Ends synchronized output when it has been on for longer than the time-out; true when it ended.
bool emulator_sync_expire(Emulator& em, double now);

// Graphic renditions.
uint32_t sgr_apply(Emulator& em, std::string_view params);
void sgr_append_color(std::string& out, const Term_Color& color, int which);
void sgr_append_report(std::string& out, const Cell_Style& pen);

// OSC and DCS strings.
void protocol_osc_dispatch(Emulator& em, std::string_view payload);
void protocol_dcs_dispatch(Emulator& em, std::string_view payload);
bool protocol_parse_color(std::string_view spec, Term_Color& out);
void protocol_osc_color_response(Emulator& em, int number, int index, const Term_Color& color);
void protocol_append_hex4(std::string& out, uint8_t v);
std::string protocol_hex_encode(std::string_view bytes);
void emulator_title_set(Emulator& em, std::string_view title);
void emulator_cwd_set(Emulator& em, std::string_view data);
void emulator_clipboard_set(Emulator& em, std::string_view data);
void osc_text_sizing(Emulator& em, std::string_view data);
bool base64_decode(std::string_view in, std::string& out);

// Reports.
void mode_report(Emulator& em, uint8_t prefix, std::string_view params);
void csi_device_status_report(Emulator& em, uint8_t prefix, std::string_view params);
void write_cursor_report(Emulator& em, bool private_flag);
void csi_device_attributes(Emulator& em, uint8_t prefix);
void window_report(Emulator& em, std::string_view params);
void write_title_report(Emulator& em, char letter);
void append_int(std::string& out, int64_t value);

// Resize and reflow.
void emulator_resize(Emulator& em, int64_t columns, int64_t rows);

}  // namespace qv
