// The inputs of the last status-bar refresh, so an idle frame writes nothing.
#pragma once
#include <cstdint>

namespace qv {

struct Language_Def;

struct Status_Cache {
    int64_t status = 0;  // LSP_Status; Off without a client
    const Language_Def* language = nullptr;
    bool has_client = false;
    bool gave_up = false;
    bool started = false;
    bool lsp_valid = false;
    bool unsaved = false;
    bool unsaved_valid = false;
    bool notice = false;
    bool notice_valid = false;
};

}  // namespace qv
