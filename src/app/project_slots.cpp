#include "app/project_slots.h"

#include <algorithm>

namespace qv {

bool app_open_path(const std::string& absolute_path) {
    // Slots are filled by the project-slot code, which is not part of the program yet.
    (void)absolute_path;
    return false;
}

std::vector<Home_Project> app_home_projects() {
    App_State& app = app_state();
    std::vector<Home_Project> list;
    // The active slot first, then on with wrap-around; slot order when none is active.
    int64_t first = app.active_slot >= 0 && app.active_slot < project_slot_count ? app.active_slot : 0;
    for (int64_t k = 0; k < project_slot_count; ++k) {
        int64_t i = (first + k) % project_slot_count;
        if (!app.project_used[size_t(i)]) continue;
        const Project& p = app.projects[size_t(i)];
        Home_Project h;
        h.slot = i;
        h.name = p.name;
        h.root = p.root;
        h.branch = p.branch;
        h.opened = p.opened;
        if (!p.files.empty()) {
            size_t a = size_t(std::clamp<int64_t>(p.active_file, 0, int64_t(p.files.size()) - 1));
            const Project_File& f = *p.files[a];
            h.file = f.untitled_name.empty() ? f.path : f.untitled_name;
        }
        list.push_back(std::move(h));
    }
    return list;
}

void app_on_drop(void* user, std::span<const std::string_view> paths) {
    (void)user;
    for (std::string_view p : paths) app_open_path(std::string(p));
}

}  // namespace qv
