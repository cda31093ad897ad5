// Start-up timestamps for finding where the time to the first frame goes. With the variable
// QUORVEL_STARTUP_TIMINGS set (to anything but empty or "0"), each mark prints one line on
// standard error: "startup: <ms since the first mark> ms (thread CPU <ms>) <step>". Unset, a mark costs one load.
#pragma once
#include <string_view>

namespace qv {

void startup_mark(std::string_view step);

}  // namespace qv
