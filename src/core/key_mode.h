// The input modes: the editor's own three, then the places outside the text where keys are
// looked up.
#pragma once

namespace qv {

enum class Key_Mode { Normal, Insert, Visual, Home, Search, Fuzzy, Completion };

}  // namespace qv
