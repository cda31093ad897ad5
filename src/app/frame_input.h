// The frame's input step for the main window: each queued key press goes to the application
// key hook, then to the key hooks of the visible screens from the top down, until one takes it;
// dropped paths go to the top visible screen's drop hook. The queues are empty afterwards.
#pragma once
#include "ui/window.h"

namespace qv {

void frame_process_input(Window* window);

}  // namespace qv
