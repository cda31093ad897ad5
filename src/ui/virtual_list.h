// Virtual lists: a scrolling box that keeps only the rows near the visible range as children,
// built on demand by a callback.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/node.h"

namespace qv {

struct Virtual_List_Options {
    int64_t count = 0;
    float estimate = 1;    // height assumed for unmeasured rows; at least 1
    float row_height = 0;  // > 0: every row has this height
    int64_t overscan = 0;
    void* user = nullptr;
    Node* (*build)(void* user, int64_t index) = nullptr;
};

inline constexpr int64_t virtual_block_size = 256;

struct Virtual_List_State {
    Virtual_List_Options options;
    std::vector<float> heights;      // measured height per item, 0 = not yet (variable rows)
    std::vector<float> blocks;       // sum per block of 256 items
    double block_total = 0;
    std::vector<bool> blocks_dirty;  // block's measured heights are stale
    float gap = 0;
    float width = 0;
    int64_t first = 0;
    int64_t last = -1;
    double last_scroll = 0;
    float last_width = 0;
    float last_height = 0;
    float last_gap = 0;
    float last_x = 0, last_y = 0;  // content origin of the last refresh (rows move with the list)
    bool refreshed = false;
};

void virtual_list_state_free(Virtual_List_State* state);

// A box whose rows are built on demand; overflow.y Visible becomes Scroll. The caller attaches
// it. A missing build procedure stops the program.
Node* virtual_list(const Style& style, const Virtual_List_Options& options);
void virtual_set_count(Node* node, int64_t count);
void virtual_invalidate(Node* node);

float virtual_item_height(const Virtual_List_State& s, int64_t index);
double virtual_offset_of(const Virtual_List_State& s, int64_t index);
int64_t virtual_index_at(const Virtual_List_State& s, double y);
void virtual_sync(Node* node, Virtual_List_State& s, int64_t first, int64_t last);
bool virtual_measure_rows(Node* node, Virtual_List_State& s, const Rect& content);
// The list's layout step: run by arrange_box in place of the flex layout and by update_node
// every frame; builds, measures and places the rows near the visible range.
void virtual_arrange(Node* node);
inline void virtual_list_arrange(Node* node) { virtual_arrange(node); }

// Rows built and destroyed since start (for benchmarks and tests).
struct Virtual_List_Stats {
    uint64_t built = 0;
    uint64_t destroyed = 0;
};
Virtual_List_Stats& virtual_list_stats();

}  // namespace qv
