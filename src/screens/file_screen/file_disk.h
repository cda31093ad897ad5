// Files changed on disk by another program: the poll of the active file, the disk banner that
// asks what to do when reloading would lose unsaved text, and reloading a file from disk.
#pragma once

namespace qv {

struct File_Screen;

// Compares the active file with the stamp taken when it was loaded or saved; a clean buffer is
// reloaded silently, anything else raises the status notice and (once per conflict) the banner.
void file_check_disk_state(File_Screen* fs);
// save_mode: raised by saving (offers Overwrite). False when nothing was shown.
bool file_disk_banner_show(File_Screen* fs, bool save_mode);
void file_disk_banner_hide(File_Screen* fs, bool refocus);
// Replaces the active file's text with the disk's; false (nothing changed) when it cannot be read.
bool file_reload_from_disk(File_Screen* fs);

// Button handlers; user is the File_Screen.
void file_disk_banner_cancel_click(void* user);
void file_disk_banner_reload_click(void* user);
void file_disk_banner_overwrite_click(void* user);

}  // namespace qv
