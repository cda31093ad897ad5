// Mounted volumes, the drives of this system: the root, then the file systems mounted directly
// under /media/<user>, /media and /mnt.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// From the kernel's mount table (/proc/self/mounts); when it cannot be read, the folders under
// those three places stand in. Never touches the volumes themselves, so a slow or dead network
// mount cannot hold the caller up.
std::vector<std::string> mounted_volumes();

// The volumes named by a mount table's text (the /proc/self/mounts format, with its octal escapes)
// for the given user name: "/" first, then each group sorted by name.
std::vector<std::string> mounted_volumes_in(std::string_view mount_table, std::string_view user);

}  // namespace qv
