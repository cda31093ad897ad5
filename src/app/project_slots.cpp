#include "app/project_slots.h"

namespace qv {

bool app_open_path(const std::string& absolute_path) {
    // Slots are filled by the project-slot code, which is not part of the program yet.
    (void)absolute_path;
    return false;
}

std::vector<Home_Project> app_home_projects() {
    App_State& app = app_state();
    std::vector<Home_Project> list;
    for (int i = 0; i < project_slot_count; ++i) {
        if (!app.project_used[size_t(i)]) continue;
        const Project& p = app.projects[size_t(i)];
        list.push_back({p.name, p.root, p.branch, i});
    }
    return list;
}

void app_on_drop(void* user, std::span<const std::string_view> paths) {
    (void)user;
    for (std::string_view p : paths) app_open_path(std::string(p));
}

}  // namespace qv
