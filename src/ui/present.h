// Putting a drawn frame on screen: a swap, or for a frame drawn in part over the last one, a
// copy of only its damaged rectangles from the back buffer to the front.
#pragma once

namespace qv {

struct Window;

// Whether the window's context (current) can copy part of its back buffer to the front: a GLX
// context with GLX_MESA_copy_sub_buffer. Asked once per window.
bool present_can_copy(Window* window);

// Shows the frame render_window_frame_if_changed last drew, as that frame asked to be shown.
void window_present(Window* window);

// Before a frame drawn at a new framebuffer size: if frames were only copied to the front since
// the last swap, swaps once (the back buffer holds the last frame, which the front shows
// already), so that the GL's buffers take the window's new size before the frame is drawn.
void present_before_resized_frame(Window* window);

}  // namespace qv
