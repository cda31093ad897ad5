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
    float last_y = 0;  // content top of the last refresh (rows move with the list)
    bool refreshed = false;
};

void virtual_list_state_free(Virtual_List_State* state);
// Arrange step of a list box: builds, measures and places the rows near the visible range.
void virtual_list_arrange(Node* node);

}  // namespace qv
