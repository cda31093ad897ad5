/*
 * Keeps terminal tabs, each a binary tree whose leaves hold a pane with its session, and opens,
 * splits, focuses and closes them. Nodes own their children and panes; the active pane, the pane's
 * tab and node, and a node's parent are plain pointers that each change to the tree must keep in
 * step. A tick pumps session output, then carries title, directory, clipboard and bell changes
 * from the emulators up to pane, tab and mux. Finished tabs go in two steps: a tick marks a tab
 * once its sessions have exited, and mux_close_drained_tabs removes it once its output is used up.
 */
#include "terminal/mux.h"

#include <algorithm>

namespace qv {

void mux_init(Mux& mux, std::string_view shell, int64_t scrollback) {
    // Starting again ends the sessions still open and puts each field back to its default, so
    // settings such as size and colours have to be filled in after this call.
    mux_destroy(mux);
    mux.shell = std::string(shell);
    // A scrollback of zero or less means the default of 10000.
    mux.scrollback = scrollback < 1 ? 10000 : scrollback;
    mux.clipboard.reserve(256);
}

void mux_destroy(Mux& mux) {
    // Hang every child up first, so that the waits for them to end overlap.
    for (auto& tab : mux.tabs) {
        std::vector<Mux_Pane*> panes;
        mux_collect_panes(tab->root.get(), panes);
        for (Mux_Pane* p : panes)
            if (p->session) session_hangup(*p->session);
    }
    for (auto& tab : mux.tabs) mux_node_destroy(std::move(tab->root));
    mux = Mux{};
}

// Walks the tree and returns the sum of what session_pump_output reported for its panes.
int64_t mux_tick_node(Mux& mux, Mux_Tab& tab, Mux_Node* node) {
    if (!node) return 0;
    if (node->split) return mux_tick_node(mux, tab, node->first.get()) + mux_tick_node(mux, tab, node->second.get());
    Mux_Pane* pane = node->pane.get();
    if (!pane || !pane->session) return 0;
    Session& s = *pane->session;
    Emulator& em = s.emulator;
    // The budget applies to each pane, not to the whole tick, so the work in one tick grows with
    // the number of panes.
    int64_t total = session_pump_output(s, mux.pump_budget);
    // The flag is only raised here; the tick does not lower it.
    if (session_output_backlog(s)) mux.backlog = true;
    bool active = tab.active_pane == pane;
    // Each emulator flag is cleared as it is taken, so a change is passed on once. The tab copies
    // only from its active pane; the values of the others wait in the pane until mux_focus_pane
    // brings them up.
    if (em.title_changed) {
        em.title_changed = 0;
        pane->title = em.title;
        mux.changed = true;
        if (active) tab.title = pane->title;
    }
    if (em.working_directory_changed) {
        em.working_directory_changed = 0;
        pane->working_directory = em.working_directory;
        mux.changed = true;
        if (active) tab.working_directory = pane->working_directory;
    }
    if (em.clipboard_changed) {
        em.clipboard_changed = 0;
        // There is one clipboard for all panes, so when several set it in the same tick, the last
        // one visited wins.
        mux.clipboard = em.clipboard;
        mux.clipboard_pending = true;
        mux.changed = true;
    }
    if (em.bell) {
        em.bell = 0;
        // The mark stays until mux_focus_pane clears it, even when the pane already has the focus.
        pane->attention = true;
        mux.changed = true;
        if (active) tab.attention = true;
    }
    if (s.exited) pane->exited = true;
    return total;
}

int64_t mux_tick(Mux& mux) {
    int64_t total = 0;
    for (auto& tab : mux.tabs) {
        total += mux_tick_node(mux, *tab, tab->root.get());
        // Checked after the pump, so it sees exits noticed in this tick. The drained flag is never
        // taken back here, and mux.changed is raised for it only once.
        if (!tab->drained && mux_node_drained(tab->root.get())) {
            tab->drained = true;
            mux.changed = true;
        }
    }
    return total;
}

// Looks only at whether the sessions have exited; output may still be waiting, which
// mux_tab_drained checks. A missing node, pane or session counts as done.
bool mux_node_drained(const Mux_Node* node) {
    if (!node) return true;
    if (node->split) return mux_node_drained(node->first.get()) && mux_node_drained(node->second.get());
    return !node->pane || !node->pane->session || node->pane->session->exited;
}

bool mux_tab_drained(Mux_Tab& tab) {
    std::vector<Mux_Pane*> panes;
    mux_collect_panes(tab.root.get(), panes);
    for (Mux_Pane* p : panes)
        if (p->session && !session_output_drained(*p->session)) return false;
    return true;
}

bool mux_pane_finished(Mux_Pane& pane) {
    // Unlike the tree checks, a pane without a session does not count as finished. pane.exited is
    // set by the tick, so the answer can lag behind the session until the next one.
    return pane.exited && pane.session && session_output_drained(*pane.session);
}

// Appends the panes in tree order, first child before second. The pointers do not own the panes
// and hold only until one of them is closed.
void mux_collect_panes(Mux_Node* node, std::vector<Mux_Pane*>& out) {
    if (!node) return;
    if (node->split) {
        mux_collect_panes(node->first.get(), out);
        mux_collect_panes(node->second.get(), out);
    } else if (node->pane) {
        out.push_back(node->pane.get());
    }
}

int64_t mux_count_panes(const Mux_Node* node) {
    if (!node) return 0;
    if (node->split) return mux_count_panes(node->first.get()) + mux_count_panes(node->second.get());
    return node->pane ? 1 : 0;
}

Mux_Pane* mux_first_pane(Mux_Node* node) {
    if (!node) return nullptr;
    if (!node->split) return node->pane.get();
    // The second child is searched only when the first holds no pane.
    if (Mux_Pane* p = mux_first_pane(node->first.get())) return p;
    return mux_first_pane(node->second.get());
}

Mux_Tab* mux_active_tab(Mux& mux) {
    // The index is -1 when no tab is open, so callers have to expect null.
    if (mux.active < 0 || mux.active >= int64_t(mux.tabs.size())) return nullptr;
    return mux.tabs[size_t(mux.active)].get();
}

Mux_Pane* mux_active_pane(Mux& mux) {
    Mux_Tab* tab = mux_active_tab(mux);
    return tab ? tab->active_pane : nullptr;
}

int64_t mux_tab_index(const Mux& mux, const Mux_Tab* tab) {
    for (size_t i = 0; i < mux.tabs.size(); i++)
        if (mux.tabs[i].get() == tab) return int64_t(i);
    return -1;
}

bool mux_focus_pane(Mux& mux, Mux_Pane* pane) {
    if (!pane || !pane->tab) return false;
    Mux_Tab* tab = pane->tab;
    // The index changes only when the pane lives in another tab than the active one.
    if (mux_active_tab(mux) && mux_active_tab(mux) != tab) {
        int64_t i = mux_tab_index(mux, tab);
        if (i >= 0) mux.active = i;
    }
    tab->active_pane = pane;
    // Cleared before the copy below, so that the tab loses its mark as well.
    pane->attention = false;
    mux_update_active_from_pane(*tab);
    mux.changed = true;
    return true;
}

void mux_update_active_from_pane(Mux_Tab& tab) {
    if (!tab.active_pane) return;
    tab.title = tab.active_pane->title;
    tab.working_directory = tab.active_pane->working_directory;
    tab.attention = tab.active_pane->attention;
}

bool mux_close_tab(Mux& mux, int64_t index) {
    int64_t n = int64_t(mux.tabs.size());
    if (index < 0 || index >= n) return false;
    // Moving the tab out leaves a null entry in the list until the erase below, so nothing in
    // between may walk the tabs.
    std::unique_ptr<Mux_Tab> tab = std::move(mux.tabs[size_t(index)]);
    // The pane is about to be freed, and this pointer would be left dangling.
    tab->active_pane = nullptr;
    mux_node_destroy(std::move(tab->root));
    tab.reset();
    mux.tabs.erase(mux.tabs.begin() + index);
    mux.changed = true;
    if (mux.tabs.empty()) {
        mux.active = -1;
    } else {
        // Closing a tab to the left shifts the active one down: with three tabs and active 2,
        // closing 0 gives 1. The clamp covers closing the last tab while it is active; n - 2 is
        // the last index of the shortened list.
        if (index < mux.active) mux.active--;
        mux.active = std::clamp<int64_t>(mux.active, 0, n - 2);
    }
    return true;
}

// Closes the active pane of the active tab. A tab with a single pane goes as a whole; otherwise
// the sibling subtree moves up into the place of the split.
void mux_close_pane(Mux& mux) {
    Mux_Tab* tab = mux_active_tab(mux);
    if (!tab || !tab->active_pane) return;
    Mux_Pane* pane = tab->active_pane;
    if (!pane->tab || !pane->tab->root) return;
    tab = pane->tab;
    if (!tab->root->split) {
        mux_close_tab(mux, mux_tab_index(mux, tab));
        return;
    }
    Mux_Node* leaf = pane->node;
    Mux_Node* split = leaf->parent;
    std::unique_ptr<Mux_Node> other = split->first.get() == leaf ? std::move(split->second) : std::move(split->first);
    Mux_Node* grand = split->parent;
    // The sibling now hangs one level higher, or is the root when there is no grandparent.
    other->parent = grand;
    Mux_Node* kept = other.get();
    std::unique_ptr<Mux_Node> old_split;
    if (!grand) {
        // The split is moved out before its slot is overwritten. Assigning straight away would
        // free it together with the leaf, which is still needed below.
        old_split = std::move(tab->root);
        tab->root = std::move(other);
    } else if (grand->first.get() == split) {
        old_split = std::move(grand->first);
        grand->first = std::move(other);
    } else {
        old_split = std::move(grand->second);
        grand->second = std::move(other);
    }
    if (tab->active_pane == pane) {
        // The focus passes to the first pane of the sibling that took over the space, which may
        // itself be a split.
        tab->active_pane = mux_first_pane(kept);
        if (tab->active_pane) mux_update_active_from_pane(*tab);
    }
    // The pane goes first, so its session has ended before the nodes are freed.
    mux_pane_destroy(std::move(leaf->pane));
    old_split.reset();  // frees the leaf and the split
    mux.changed = true;
}

int64_t mux_close_drained_tabs(Mux& mux, bool* active_closed) {
    if (active_closed) *active_closed = false;
    int64_t closed = 0;
    // Runs backwards because closing a tab shifts those after it, and those have already been
    // looked at.
    for (int64_t i = int64_t(mux.tabs.size()) - 1; i >= 0; i--) {
        Mux_Tab& tab = *mux.tabs[size_t(i)];
        // Both tests are needed: the flag says that the sessions have exited, the call that their
        // output has been used up.
        if (!tab.drained || !mux_tab_drained(tab)) continue;
        // Read before the close, which moves mux.active.
        if (i == mux.active && active_closed) *active_closed = true;
        mux_close_tab(mux, i);
        closed++;
    }
    return closed;
}

void mux_node_destroy(std::unique_ptr<Mux_Node> node) {
    if (!node) return;
    if (node->split) {
        mux_node_destroy(std::move(node->first));
        mux_node_destroy(std::move(node->second));
    } else {
        mux_pane_destroy(std::move(node->pane));
    }
}

void mux_pane_destroy(std::unique_ptr<Mux_Pane> pane) {
    if (!pane) return;
    pane->session.reset();  // closes the queues, joins the threads, hangs the child up
}

void mux_node_set_palette(Mux_Node* node, const std::array<Term_Color, 256>& palette, Term_Color foreground,
                          Term_Color background, Term_Color cursor, Term_Color selection) {
    if (!node) return;
    if (node->split) {
        mux_node_set_palette(node->first.get(), palette, foreground, background, cursor, selection);
        mux_node_set_palette(node->second.get(), palette, foreground, background, cursor, selection);
        return;
    }
    if (!node->pane || !node->pane->session) return;
    Emulator& em = node->pane->session->emulator;
    // The live and the initial colours are both replaced, so a later full reset returns to the new
    // palette and not to the one the session started with. Colours changed by the application are
    // lost.
    em.palette = em.initial_palette = palette;
    em.default_foreground = em.initial_foreground = foreground;
    em.default_background = em.initial_background = background;
    em.default_cursor = em.initial_cursor = cursor;
    em.default_selection = em.initial_selection = selection;
}

// A new session takes its size, shell, scrollback and colours from the mux; only the directory is
// the caller's choice.
Session_Config mux_tab_config(const Mux& mux, std::string_view working_directory) {
    Session_Config c;
    c.columns = mux.columns;
    c.rows = mux.rows;
    c.scrollback = mux.scrollback;
    c.working_directory = std::string(working_directory);
    c.shell = mux.shell;
    c.palette = mux.palette;
    c.foreground = mux.foreground;
    c.background = mux.background;
    c.cursor = mux.cursor;
    c.selection = mux.selection;
    return c;
}

Mux_Tab* mux_open_tab(Mux& mux, Session_Ptr session) {
    if (!session) return nullptr;
    auto tab = std::make_unique<Mux_Tab>();
    auto leaf = std::make_unique<Mux_Node>();
    auto pane = std::make_unique<Mux_Pane>();
    pane->session = std::move(session);
    // These plain pointers are taken before ownership moves. Moving a unique_ptr does not move the
    // object, so they stay valid once the tab is in the list.
    pane->tab = tab.get();
    pane->node = leaf.get();
    tab->active_pane = pane.get();
    leaf->pane = std::move(pane);
    tab->root = std::move(leaf);
    Mux_Tab* result = tab.get();
    mux.tabs.push_back(std::move(tab));
    // The new tab goes to the end and becomes the active one.
    mux.active = int64_t(mux.tabs.size()) - 1;
    mux.changed = true;
    return result;
}

Mux_Tab* mux_new_tab(Mux& mux, std::string_view working_directory, std::string* error) {
    Session_Ptr s = session_spawn(mux_tab_config(mux, working_directory), error);
    // A failed spawn leaves the mux as it was, with no empty tab behind.
    if (!s) return nullptr;
    return mux_open_tab(mux, std::move(s));
}

Mux_Pane* mux_split_pane(Mux& mux, Mux_Pane* pane, Session_Ptr session, uint8_t axis, float ratio) {
    if (!pane || !pane->tab || !pane->node || !session) return nullptr;
    Mux_Node* leaf = pane->node;
    // The leaf becomes the split, so its parent's slot (or the tab's root) stays as it is.
    auto first = std::make_unique<Mux_Node>();
    auto second = std::make_unique<Mux_Node>();
    first->pane = std::move(leaf->pane);
    first->parent = leaf;
    // The pane object stays at its address but now sits in the new first child, so its node
    // pointer has to follow; mux_close_pane starts from it.
    pane->node = first.get();
    auto added = std::make_unique<Mux_Pane>();
    added->session = std::move(session);
    added->tab = pane->tab;
    added->node = second.get();
    second->pane = std::move(added);
    second->parent = leaf;
    leaf->split = true;
    leaf->axis = axis ? MUX_STACKED : MUX_SIDE_BY_SIDE;
    // Each side keeps at least a tenth of the space: a ratio of 0.02 becomes 0.1.
    leaf->ratio = std::clamp(ratio, 0.1f, 0.9f);
    leaf->first = std::move(first);
    leaf->second = std::move(second);
    mux.changed = true;
    // The tab's active pane is unchanged, so the caller has to focus the new pane if it should get
    // the input.
    return leaf->second->pane.get();
}

Mux_Pane* terminal_spawn_pane(Mux& mux, uint8_t axis, std::string* error) {
    Mux_Pane* p = mux_active_pane(mux);
    if (!p || !p->session) return nullptr;
    // The new pane starts in the directory last reported by the active one, or in the mux's own
    // when none is known.
    Session_Config c = mux_tab_config(mux, p->working_directory.empty() ? std::string_view(mux.working_directory)
                                                                        : std::string_view(p->working_directory));
    // The size comes from the pane being split, because mux.columns and mux.rows need not match a
    // pane in a tab that is already split.
    c.columns = p->session->emulator.columns;
    c.rows = p->session->emulator.rows;
    Session_Ptr s = session_spawn(c, error);
    if (!s) return nullptr;
    return mux_split_pane(mux, p, std::move(s), axis);
}

}  // namespace qv
