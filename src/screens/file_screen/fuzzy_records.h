// The records of the fuzzy popup: its modes, one result row's data and one built row's nodes.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "ui/node.h"
#include "ui/style.h"

namespace qv {

struct File_Screen;

// The numbers are kept stable: other parts of the screen open the popup by them.
enum class Fuzzy_Mode : int64_t {
    Find_File = 0,
    Project_Grep = 1,
    Completion = 2,
    Switch_Project = 3,
    Active_Files = 4,
    References = 6,
    Rename_Symbol = 7,
    Code_Actions = 8,
    Document_Symbols = 9,
};

struct Fuzzy_Result {
    std::string target;  // what accepting acts on (a path, a URI, an insert text)
    int64_t file_uid = 0;
    int64_t line = -1;
    int64_t column = 0;
    bool unsaved = false;
    bool active = false;
    int64_t score = 0;  // lower is better
    std::string title;
    std::string detail, documentation, raw_item;  // completion items only
    int64_t kind = 0, insert_format = 0, item_index = 0;
    bool resolved = false, has_range = false;
    std::array<int64_t, 4> range{};
};

struct Fuzzy_Row_Click {
    File_Screen* screen = nullptr;
    int64_t index = 0;
};

struct Fuzzy_Row {
    Node* interactable = nullptr;
    Node* row = nullptr;
    Node* bar = nullptr;
    Node* label = nullptr;
    Node* active_badge = nullptr;
    Node* unsaved_badge = nullptr;
    Fuzzy_Row_Click* click = nullptr;
    Style row_style;
    Style bar_style;
    Text_Style label_style;
    Text_Style active_style;
    Text_Style unsaved_style;
    int64_t index = 0;
};

}  // namespace qv
