// The terminal multiplexer: tabs, each a split tree of panes, every pane owning one session.
// Runs on the UI thread only; the terminal screen holds one and draws its active tab.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/session.h"

namespace qv {

struct Mux_Tab;
struct Mux_Node;

struct Mux_Pane {
    Session_Ptr session;
    Mux_Tab* tab = nullptr;
    Mux_Node* node = nullptr;        // the leaf that holds it
    std::string title;               // copy of the emulator's title
    std::string working_directory;   // copy of the emulator's working directory (OSC 7)
    bool attention = false;          // the bell rang since the pane was last focused
    bool exited = false;             // the session's exit was seen
};

enum : uint8_t { MUX_SIDE_BY_SIDE = 0, MUX_STACKED = 1 };

struct Mux_Node {
    bool split = false;
    uint8_t axis = MUX_SIDE_BY_SIDE;  // for a split: 0 left and right, 1 top and bottom
    float ratio = 0.5f;               // the first child's share; layouts clamp it to [0.1, 0.9]
    std::unique_ptr<Mux_Node> first, second;
    Mux_Node* parent = nullptr;
    std::unique_ptr<Mux_Pane> pane;   // for a leaf
};

struct Mux_Tab {
    std::unique_ptr<Mux_Node> root;
    Mux_Pane* active_pane = nullptr;  // has or last had the focus in this tab
    std::string title;
    std::string working_directory;
    bool attention = false;
    bool drained = false;             // every session of the tab has exited
};

struct Mux {
    std::vector<std::unique_ptr<Mux_Tab>> tabs;  // tab-bar order
    int64_t active = -1;                          // -1 exactly when there are no tabs
    int64_t columns = 80, rows = 24;              // a new tab's first session
    std::string working_directory;                // for a split whose pane reported none
    std::string shell;                            // empty: the user's shell
    int64_t scrollback = 10000;
    std::array<Term_Color, 256> palette = term_default_palette();
    Term_Color foreground = term_color_index(7), background = term_color_index(0);
    Term_Color cursor = term_color_index(7), selection = term_color_index(8);
    std::string clipboard;                        // last OSC 52 text not yet handed on
    bool clipboard_pending = false;
    bool changed = false;                         // the tab bar and status line need a refresh
    double pump_budget = PUMP_TIME_BUDGET;        // parsing time per session in the next tick
    bool backlog = false;                         // a session still had output after its pump
};

// Set-up and tear-down with the terminal screen.
void mux_init(Mux& mux, std::string_view shell, int64_t scrollback);
void mux_destroy(Mux& mux);

// Per-frame tick of one split tree: pumps every session and carries titles, working folders,
// clipboard requests, bells and exits up into the panes and the tab. Output bytes consumed.
int64_t mux_tick_node(Mux& mux, Mux_Tab& tab, Mux_Node* node);
// Ticks every tab and marks the tabs whose sessions have all exited as drained.
int64_t mux_tick(Mux& mux);

bool mux_node_drained(const Mux_Node* node);
// Every session of the tab has ended its output and had all of it pumped.
bool mux_tab_drained(Mux_Tab& tab);
// The pane has exited and all its output was shown: the screen closes it.
bool mux_pane_finished(Mux_Pane& pane);

void mux_collect_panes(Mux_Node* node, std::vector<Mux_Pane*>& out);
int64_t mux_count_panes(const Mux_Node* node);
Mux_Pane* mux_first_pane(Mux_Node* node);

Mux_Tab* mux_active_tab(Mux& mux);
Mux_Pane* mux_active_pane(Mux& mux);  // the active tab's active pane
int64_t mux_tab_index(const Mux& mux, const Mux_Tab* tab);  // -1 when not found

bool mux_focus_pane(Mux& mux, Mux_Pane* pane);
void mux_update_active_from_pane(Mux_Tab& tab);

bool mux_close_tab(Mux& mux, int64_t index);
// Closes the active tab's active pane; the only pane of a tab closes the tab.
void mux_close_pane(Mux& mux);
// Closes, from the last tab down, the drained tabs whose output was all shown. The number
// closed; active_closed tells whether the active tab was among them.
int64_t mux_close_drained_tabs(Mux& mux, bool* active_closed = nullptr);

void mux_node_destroy(std::unique_ptr<Mux_Node> node);
void mux_pane_destroy(std::unique_ptr<Mux_Pane> pane);

void mux_node_set_palette(Mux_Node* node, const std::array<Term_Color, 256>& palette, Term_Color foreground,
                          Term_Color background, Term_Color cursor, Term_Color selection);

// The configuration of a new tab's session (the mux's size, shell, scrollback and colours).
Session_Config mux_tab_config(const Mux& mux, std::string_view working_directory);
// Wraps a session as a new last tab of one pane and makes that tab active.
Mux_Tab* mux_open_tab(Mux& mux, Session_Ptr session);
// Starts a session in working_directory and opens it as a new tab; null when it cannot start.
Mux_Tab* mux_new_tab(Mux& mux, std::string_view working_directory, std::string* error = nullptr);
// Splits the pane's leaf: the pane stays first, the new session's pane second.
Mux_Pane* mux_split_pane(Mux& mux, Mux_Pane* pane, Session_Ptr session, uint8_t axis, float ratio = 0.5f);
// Starts a session like the active pane's (its size and folder) and splits the active pane with
// it along axis. The new pane, not focused; null without an active pane or when it cannot start.
Mux_Pane* terminal_spawn_pane(Mux& mux, uint8_t axis, std::string* error = nullptr);

}  // namespace qv
