// Completion: the server's items at the caret, filtered and ranked as the user types, shown in a
// small popup beside the caret (eight row slots, footer, side panel) and inserted as plain text
// or an expanded snippet. It runs as the Completion mode of the fuzzy popup.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screens/file_screen/fuzzy_records.h"

namespace qv {

struct Buffer;
struct File_Screen;
struct LSP_Completion_Item;
struct LSP_Event;

// Added to a score matched only through the insert text, so such items sort after label matches.
inline constexpr int64_t completion_insert_text_penalty = 5000;

struct Completion_Score {
    int64_t score = 0;
    bool matched = false;
};
// Lower is better. Bytes compared with ASCII capitals folded.
Completion_Score file_completion_match_score(std::string_view prefix, std::string_view label);
// Start of the word (ASCII letters, digits, '_', '$', any byte >= 0x80) that ends at offset.
int64_t file_completion_word_start(const Buffer& buffer, int64_t offset);
// The items matching filter as scored clones, stably sorted by score then label length (items
// with equal keys keep the server's order); every item with score 0 for an empty filter.
void completion_rank(const std::vector<Fuzzy_Result>& items, std::string_view filter, std::vector<Fuzzy_Result>& out);
// The kind's name (LSP CompletionItemKind 1..25), empty for any other.
std::string_view completion_kind_name(int64_t kind);
// A completion item as stored from an answer.
Fuzzy_Result completion_item_record(const LSP_Completion_Item& item, int64_t index);

// The byte range an accepted item replaces: [word start, caret), or the item's own range when
// it is for this buffer version, contains the caret and stays on the caret's line (clamped to
// it, and its end to the word the caret is in).
struct Completion_Range {
    int64_t start = 0, end = 0;
};
Completion_Range completion_replace_range(Buffer& buffer, int64_t caret, const Fuzzy_Result& item,
                                          bool same_version);

void file_completion_request(File_Screen* fs, int64_t trigger_kind, std::string_view trigger_character);
void file_completion_filter(File_Screen* fs, bool force);
void file_completion_accept(File_Screen* fs, const Fuzzy_Result* item);
// Enter: re-filters for what is typed now, then accepts the selected item (closes when none).
void file_completion_accept_selected(File_Screen* fs);
void file_completion_update_resolved(Fuzzy_Result& item, const LSP_Completion_Item& resolved);
void file_completion_clear_all(File_Screen* fs);
// The Completion and Completion_Resolve answers.
void file_completion_handle_event(File_Screen* fs, const LSP_Event& ev);
void file_completion_handle_resolve(File_Screen* fs, const LSP_Event& ev);

// The caret popup.
void file_popup_reset(File_Screen* fs);
void file_completion_set_above(File_Screen* fs, bool above);
void file_completion_place_popup(File_Screen* fs);
// Per frame while Completion is open: rows, side panel and footer when marked changed, the
// resolve request for the selected item, then placement.
void file_completion_refresh(File_Screen* fs);
// Handlers of the popup's nodes (user: a row's click context, or the screen for the popup).
void file_completion_row_click(void* user);
void file_completion_row_scroll(void* user, float dx, float dy);
void file_completion_popup_scroll(void* user, float dx, float dy);

}  // namespace qv
