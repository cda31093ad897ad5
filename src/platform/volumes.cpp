/*
 * Lists mount points by matching the kernel's mount table against the parent folders from
 * group_places. An accepted path lands in the group of its parent; assemble then sorts each group
 * and joins them behind "/". mounted_volumes supplies the table and the user name, and if the
 * table cannot be read it fills the same kind of groups from directory listings. places and groups
 * share one index, so they must keep the same length and order.
 */
#include "platform/volumes.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/system.h"

namespace qv {

namespace {

// The table writes space, tab, newline and backslash in a path as \ and three octal digits.
std::string unescape_mount_path(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        // Three more characters must follow the backslash, or it is copied as it stands. In
        // "My\040Disk" the digits give 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (c == '\\' && i + 3 < field.size()) {
            std::string_view d = field.substr(i + 1, 3);
            if (std::all_of(d.begin(), d.end(), [](char x) { return x >= '0' && x <= '7'; })) {
                out += char((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The name of a direct child of `folder` ("/mnt/usb" under "/mnt" is "usb"), else empty.
std::string_view child_name(std::string_view path, std::string_view folder) {
    // The length test rejects "/mnt" and "/mnt/" and keeps the index in range; the slash test
    // rejects "/mnt2/usb" under "/mnt".
    if (path.size() <= folder.size() + 1 || !path.starts_with(folder) || path[folder.size()] != '/') return {};
    std::string_view name = path.substr(folder.size() + 1);
    if (name.find('/') != std::string_view::npos) return {};
    return name;
}

std::string user_name() {
    if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    return env_get("USER").value_or("");
}

std::vector<std::string> group_places(std::string_view user) {
    std::vector<std::string> places;
    // The name becomes a path component, so a slash, "." or ".." would point the group at another
    // folder.
    if (!user.empty() && user.find('/') == std::string_view::npos && user != "." && user != "..")
        places.push_back("/media/" + std::string(user));
    places.push_back("/media");
    places.push_back("/mnt");
    return places;
}

std::vector<std::string> assemble(std::vector<std::vector<std::string>>& groups) {
    std::vector<std::string> out{"/"};
    // The table can name one mount point twice, when file systems are stacked on it; the search in
    // out keeps one.
    for (auto& g : groups) {
        std::sort(g.begin(), g.end());
        for (std::string& p : g)
            if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

std::vector<std::string> mounted_volumes_in(std::string_view table, std::string_view user) {
    std::vector<std::string> places = group_places(user);
    std::vector<std::vector<std::string>> groups(places.size());
    while (!table.empty()) {
        size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        // device mount-point type options dump pass
        size_t a = line.find(' ');
        // table has already moved past this line, so skipping it cannot loop.
        if (a == std::string_view::npos) continue;
        size_t b = line.find(' ', a + 1);
        // Unescape only after the line is split: a decoded space would look like the end of the
        // field.
        std::string path = unescape_mount_path(line.substr(a + 1, b == std::string_view::npos ? b : b - a - 1));
        for (size_t g = 0; g < places.size(); ++g) {
            std::string_view name = child_name(path, places[g]);
            if (name.empty() || name == "." || name == "..") continue;
            // /media/<user> itself is a folder of volumes, not one.
            if (g > 0 && path == places[0]) continue;
            groups[g].push_back(path);
            break;
        }
    }
    return assemble(groups);
}

std::vector<std::string> mounted_volumes() {
    std::string user = user_name();
    std::string table;
    if (file_read_all("/proc/self/mounts", table)) return mounted_volumes_in(table, user);
    std::vector<std::string> places = group_places(user);
    std::vector<std::vector<std::string>> groups(places.size());
    for (size_t g = 0; g < places.size(); ++g)
        for (const Dir_Entry& e : list_dir(places[g]).value_or(std::vector<Dir_Entry>{}))
            if (e.kind == File_Kind::Directory && places[g] + "/" + e.name != places[0])
                groups[g].push_back(places[g] + "/" + e.name);
    return assemble(groups);
}

}  // namespace qv
