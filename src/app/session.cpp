#include "app/session.h"

#include "app/app_state.h"
#include "platform/files.h"

namespace qv {

std::string session_file_path() {
    const std::string& folder = app_state().state_folder;
    if (folder.empty()) return {};
    return path_join(folder, session_file_name);
}

bool restore_session() { return false; }

bool store_session() { return false; }

}  // namespace qv
