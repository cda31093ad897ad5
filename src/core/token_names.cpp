#include "core/token_names.h"

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qv {

namespace {

struct Token_Name_Table {
    std::mutex lock;
    std::deque<std::string> names;  // a deque never moves its elements, so views stay valid
    std::unordered_map<std::string_view, int32_t> ids;  // keys view the strings in names
};

Token_Name_Table& table() {
    // Never destroyed: worker threads may still ask while the process exits.
    static Token_Name_Table* t = new Token_Name_Table;
    return *t;
}

}  // namespace

int32_t token_name_id(std::string_view name) {
    Token_Name_Table& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.ids.find(name);
    if (it != t.ids.end()) return it->second;
    int32_t id = int32_t(t.names.size());
    t.names.emplace_back(name);
    t.ids.emplace(std::string_view(t.names.back()), id);
    return id;
}

std::string_view token_name_for_id(int32_t id) {
    Token_Name_Table& t = table();
    std::lock_guard guard(t.lock);
    if (id < 0 || size_t(id) >= t.names.size()) return {};
    return t.names[size_t(id)];
}

int32_t token_name_count() {
    Token_Name_Table& t = table();
    std::lock_guard guard(t.lock);
    return int32_t(t.names.size());
}

}  // namespace qv
