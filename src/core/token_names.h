// The process-wide table of token names: capture names of highlight queries and semantic token
// types of language servers share one id space for the life of the process.
#pragma once
#include <cstdint>
#include <string_view>

namespace qv {

// The id of a name (case-sensitive), interned on first use. Ids are dense from 0. Thread-safe;
// no allocation when the name is known.
int32_t token_name_id(std::string_view name);

// The name of an id, or "" for an id that was never handed out. The view stays valid for the
// life of the process.
std::string_view token_name_for_id(int32_t id);

// Number of names interned so far.
int32_t token_name_count();

}  // namespace qv
