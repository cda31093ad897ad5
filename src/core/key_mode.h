// The input modes a key is looked up in. Normal, Insert and Visual are the editor's own; the
// others belong to the home screen, the search bar, the fuzzy popup (and modal dialogs) and the
// completion popup.
#pragma once
#include <cstdint>

namespace qv {

enum class Key_Mode : int64_t {
    Normal = 0,
    Insert = 1,
    Visual = 2,
    Home = 3,
    Search = 4,
    Fuzzy = 5,
    Completion = 6,
};

}  // namespace qv
