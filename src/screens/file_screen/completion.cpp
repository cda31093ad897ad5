// The completion list: the request at the caret, the items of an answer, filtering and ranking
// as the user types, the merge of a resolved item and the insertion of the chosen one.
#include "screens/file_screen/completion.h"

#include <algorithm>
#include <cstring>

#include "core/buffer.h"
#include "core/edit_history.h"
#include "core/editor.h"
#include "core/project.h"
#include "core/text_position.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_records.h"
#include "lsp/lsp_requests.h"
#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_screen.h"
#include "screens/file_screen/snippet.h"
#include "ui/focus.h"

namespace qv {

namespace {

// Substring matches are looked for this far into a label: no real label is longer, and a
// hostile answer of megabyte labels keeps each keystroke's work small.
constexpr size_t match_scan_limit = 4096;

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters pass unchanged and so must match
// exactly.
unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Both pointers must have n readable bytes; the callers check the lengths first.
bool equal_folded(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Bytes from 0x80 up count as word bytes, so walking over a word does not stop inside a UTF-8
// character.
bool is_word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}

// Gives null unless the active editor has a project whose client is Ready. fs itself must not be
// null.
LSP_Client* ready_client(File_Screen* fs) {
    Editor* e = fs->active_editor;
    LSP_Client* c = e && e->project ? e->project->lsp_client : nullptr;
    return c && lsp_get_status(c) == LSP_Status::Ready ? c : nullptr;
}

// The fuzzy list serves other modes too, so being open is not enough.
bool completion_open(const File_Screen* fs) { return fs->fuzzy_open && fs->fuzzy_mode == Fuzzy_Mode::Completion; }

}  // namespace

// Lower scores are better. An exact match or an empty prefix scores 0, a label that starts with
// the prefix 100 plus its extra length, and a match further in 10 per byte of position plus the
// extra length plus 180 or 200. For "get": "get" is 0, "getName" 104, "_get" 10 + 1 + 180 = 191
// and "widget" 30 + 3 + 200 = 233.
Completion_Score file_completion_match_score(std::string_view prefix, std::string_view label) {
    size_t p = prefix.size(), l = label.size();
    if (p == 0) return {0, true};
    if (l < p) return {};
    if (l == p) return equal_folded(prefix.data(), label.data(), p) ? Completion_Score{0, true} : Completion_Score{};
    int64_t extra = int64_t(l - p);
    if (equal_folded(prefix.data(), label.data(), p)) return {extra + 100, true};
    // Candidate positions are found with memchr on both cases of the first byte.
    unsigned char lower = fold(static_cast<unsigned char>(prefix[0]));
    // For a first byte that is not a letter both cases are equal, and the second search is
    // skipped.
    unsigned char upper = lower >= 'a' && lower <= 'z' ? lower - ('a' - 'A') : lower;
    const char* base = label.data();
    // Position 0 was already ruled out by the prefix test, and starting at 1 also makes label[i -
    // 1] valid below.
    const char* from = base + 1;
    // One past the last start at which the whole prefix still fits. With a label of 6 bytes and a
    // prefix of 3, starts 1 to 3 are tried, so the comparison cannot run off the label.
    const char* end = base + std::min(l - p, match_scan_limit) + 1;
    const char* next_lower = nullptr;
    const char* next_upper = nullptr;
    while (from < end) {
        if (!next_lower || next_lower < from)
            next_lower = static_cast<const char*>(std::memchr(from, lower, size_t(end - from)));
        if (upper != lower && (!next_upper || next_upper < from))
            next_upper = static_cast<const char*>(std::memchr(from, upper, size_t(end - from)));
        // Takes the nearer of the two candidates, so positions are tried from left to right and
        // the first match decides the score.
        const char* at = next_lower;
        if (upper != lower && next_upper && (!at || next_upper < at)) at = next_upper;
        if (!at) break;
        if (equal_folded(prefix.data() + 1, at + 1, p - 1)) {
            size_t i = size_t(at - base);
            char before = label[i - 1];
            // This is added to the score, so the smaller value favours a match right after a
            // separator.
            int64_t bonus = before == '.' || before == ':' || before == '_' ? 180 : 200;
            return {10 * int64_t(i) + extra + bonus, true};
        }
        from = at + 1;
    }
    return {};
}

// Walks back from the offset to the first byte of the word. In "foo.ba" offset 6 gives 4; a result
// equal to the offset means that no word ends there.
int64_t file_completion_word_start(const Buffer& buffer, int64_t offset) {
    int64_t at = std::clamp<int64_t>(offset, 0, buffer_length(&buffer));
    while (at > 0 && is_word_byte(static_cast<unsigned char>(buffer_byte_at(buffer, at - 1)))) --at;
    return at;
}

// Fills out with the items that match, best first; an empty filter keeps them all in the server's
// order. out must be a different vector from items, since it is resized before the items are
// copied.
void completion_rank(const std::vector<Fuzzy_Result>& items, std::string_view filter, std::vector<Fuzzy_Result>& out) {
    // The list is re-made on every keystroke: assigning over the records already in out reuses
    // their strings' storage, which saves most of the allocation a fresh copy would make.
    if (filter.empty()) {
        out.resize(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            out[i] = items[i];
            out[i].score = 0;
        }
        return;
    }
    // Ranked as (score, index) pairs so that only the kept items are copied, once.
    struct Key {
        int64_t score;
        size_t length;
        size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const Fuzzy_Result& it = items[i];
        Completion_Score s = file_completion_match_score(filter, it.title);
        // The label is tried first. An item found only by its insert text is kept, but with a
        // penalty on its score.
        if (!s.matched) {
            s = file_completion_match_score(filter, it.target);
            if (!s.matched) continue;
            s.score += completion_insert_text_penalty;
        }
        keys.push_back({s.score, it.title.size(), i});
    }
    // At equal scores the shorter label wins, and the stable sort leaves remaining ties in the
    // server's order.
    if (keys.size() >= 2)
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            return a.score != b.score ? a.score < b.score : a.length < b.length;
        });
    out.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        out[i] = items[keys[i].index];
        out[i].score = keys[i].score;
    }
}

// The protocol numbers kinds from 1, so 1 is "TEXT" and 25 is "TYPE"; other numbers give an empty
// view.
std::string_view completion_kind_name(int64_t kind) {
    static constexpr std::string_view names[] = {
        "TEXT",     "METHOD",   "FUNCTION", "CONSTRUCTOR", "FIELD",       "VARIABLE", "CLASS",  "INTERFACE", "MODULE",
        "PROPERTY", "UNIT",     "VALUE",    "ENUM",        "KEYWORD",     "SNIPPET",  "COLOR",  "FILE",      "REFERENCE",
        "FOLDER",   "ENUM MEMBER", "CONSTANT", "STRUCT",   "EVENT",       "OPERATOR", "TYPE"};
    return kind >= 1 && kind <= 25 ? names[kind - 1] : std::string_view();
}

// Title is the label the user sees, target the text to insert. The index is the item's place in
// the answer, by which a resolved item finds its way back after ranking has reordered the list.
Fuzzy_Result completion_item_record(const LSP_Completion_Item& item, int64_t index) {
    Fuzzy_Result r;
    r.target = item.insert_text;
    r.title = item.label;
    r.detail = item.detail;
    r.documentation = item.documentation;
    r.raw_item = item.raw;
    r.kind = item.kind;
    r.insert_format = item.insert_text_format;
    r.item_index = index;
    r.has_range = item.has_range;
    // Flattened as start line, start character, end line, end character, with characters in UTF-16
    // units. It is filled in even without has_range, so that flag must be checked before use.
    r.range = {item.range.start.line, item.range.start.character, item.range.end.line, item.range.end.character};
    return r;
}

// Chooses the bytes an accepted item replaces. The fallback is the word part before the caret: in
// "obj.na" with the caret at 6 that is 4 to 6. The server's range is used only if it was made for
// this buffer version and passes the checks below.
Completion_Range completion_replace_range(Buffer& buffer, int64_t caret, const Fuzzy_Result& item,
                                          bool same_version) {
    int64_t len = buffer_length(&buffer);
    caret = std::clamp<int64_t>(caret, 0, len);
    int64_t word = file_completion_word_start(buffer, caret);
    Completion_Range typed{word, caret};
    // After an edit the server's line and character may point at different text, so a range from
    // another version is ignored.
    if (!item.has_range || !same_version) return typed;
    int64_t s = buffer_offset_from_utf16(&buffer, item.range[0], item.range[1]);
    int64_t e = buffer_offset_from_utf16(&buffer, item.range[2], item.range[3]);
    if (!(s >= 0 && s <= caret && s <= e && e <= len)) return typed;
    // A range that ends before the caret would leave what was typed after it.
    if (e < caret) return typed;
    int64_t line = buffer_line_of_offset(&buffer, caret);
    // On the caret's own line the range is taken as given, even where it starts before the word or
    // ends after the caret.
    if (item.range[0] == line && item.range[2] == line) return {s, e};
    // A range reaching onto other lines is a server fault: only the word at the caret goes.
    int64_t line_end = buffer_line_end(&buffer, line);
    int64_t word_end = caret;
    while (word_end < line_end && is_word_byte(static_cast<unsigned char>(buffer_byte_at(buffer, word_end)))) ++word_end;
    // Cuts the range down to the word around the caret. With a word from 10 to 15 and a range from
    // 2 to 40, only 10 to 15 is replaced.
    return {std::max(s, word), std::min(e, word_end)};
}

// Forgets the answer but leaves fuzzy_results, the ranked copies, alone. Version 0 and a null
// buffer make a later accept refuse to insert.
void file_completion_clear_all(File_Screen* fs) {
    fs->completion_items.clear();
    fs->completion_prefix.clear();
    fs->completion_version = 0;
    fs->completion_buffer = nullptr;
}

// Sends the caret position and remembers the request id. file_completion_handle_event compares
// answers with that id, so a newer request makes older answers stale.
void file_completion_request(File_Screen* fs, int64_t trigger_kind, std::string_view trigger_character) {
    if (!fs) return;
    Editor* e = fs->active_editor;
    LSP_Client* c = ready_client(fs);
    if (!e || !e->buffer || !c) return;
    int64_t line = 0;
    int64_t character = editor_cursor_lsp_position(e, &line);
    fs->completion_request_id = lsp_request_completion(c, line, character, trigger_kind, trigger_character);
    // Reached only once a request has gone out; the early returns above leave a pending automatic
    // completion as it was.
    fs->auto_complete_pending = false;
    fs->auto_complete_timer = 0;
    fs->auto_complete_trigger = 0;
}

// Reads the word at the caret again and ranks the items if it changed. force is for changes this
// comparison cannot see, such as new items for the same word or new text in the list's query
// field.
void file_completion_filter(File_Screen* fs, bool force) {
    if (!fs || !completion_open(fs)) return;
    int64_t remembered = fs->fuzzy_selected;
    bool changed = false;
    Editor* e = fs->active_editor;
    if (e && e->buffer) {
        int64_t caret = std::clamp<int64_t>(e->cursor, 0, buffer_length(e->buffer));
        int64_t start = file_completion_word_start(*e->buffer, caret);
        // Compared in place: this runs every frame and the word rarely changes.
        bool same = caret - start == int64_t(fs->completion_prefix.size());
        for (int64_t i = start; same && i < caret; ++i)
            same = buffer_byte_at(*e->buffer, i) == fs->completion_prefix[size_t(i - start)];
        if (!same) {
            fs->completion_prefix = buffer_text_range(*e->buffer, start, caret);
            changed = true;
        }
    }
    // An empty result list does not return early, so it is ranked again on each call.
    if (!changed && !force && !fs->fuzzy_results.empty()) return;
    // Typing in the list's own query field filters by that text; otherwise the word in the editor
    // is the filter.
    std::string_view filter = file_fuzzy_query_focused(fs) ? std::string_view(fs->fuzzy_query) : fs->completion_prefix;
    completion_rank(fs->completion_items, filter, fs->fuzzy_results);
    fs->completion_rows_changed = true;
    int64_t n = int64_t(fs->fuzzy_results.size());
    if (n > 0) {
        // A changed word selects the best match. If only the items changed, the user's row is
        // kept, clamped to the new length.
        fs->fuzzy_selected = changed ? 0 : std::clamp<int64_t>(remembered, 0, n - 1);
        fs->fuzzy_empty_message.clear();
    } else {
        fs->fuzzy_selected = 0;
        fs->fuzzy_empty_message = filter.empty() ? "No completions" : "No matching completions";
    }
    file_fuzzy_update_list(fs);
}

// Replaces the word or the server's range with the item's text and closes the list. An item that
// is null, has no text or belongs to another buffer only closes it.
void file_completion_accept(File_Screen* fs, const Fuzzy_Result* item) {
    if (!fs) return;
    Editor* e = fs->active_editor;
    // Items answer for one buffer: a reload from disk or another file in the pane means the
    // answer is about text that is gone, so nothing is inserted.
    bool same_buffer = e && e->buffer && fs->completion_buffer == e->buffer;
    if (!item || !e || !e->buffer || item->target.empty() || !same_buffer) {
        file_fuzzy_close(fs, true);
        return;
    }
    Buffer& b = *e->buffer;
    // Version 0 means the answer carried none. Its range is then not used, and the word at the
    // caret is replaced instead.
    bool same_version = fs->completion_version != 0 && uint64_t(fs->completion_version) == b.version;
    Completion_Range range = completion_replace_range(b, e->cursor, *item, same_version);
    Snippet_Expansion text;
    // Format 2 marks a snippet in the protocol: its placeholders are expanded and it sets its own
    // caret. Plain text puts the caret at its end.
    if (item->insert_format == 2) {
        text = file_completion_expand_snippet(*item);
    } else {
        text.text = item->target;
        text.caret = int64_t(text.text.size());
    }
    Buffer_Edit edit = editor_apply_edit(*e, range.start, range.end, text.text, true, true);
    // text.caret counts from the start of the inserted text. Replacing 4 to 6 with "name" leaves
    // the caret at 4 + 4 = 8.
    int64_t caret = edit.start + text.caret;
    editor_finish_edit(*e, edit, text.text, caret, caret);
    e->follow_cursor = e->follow_cursor_x = true;
    file_fuzzy_close(fs, true);
    file_refresh_pane_title(fs, fs->active_pane);
    file_refresh_cursor_label(fs);
    file_update_status(fs);
}

void file_completion_accept_selected(File_Screen* fs) {
    // Keys typed in this frame may have changed the word since the last filter: the selection
    // must be one of the items that match what is typed now.
    file_completion_filter(fs, false);
    if (fs->fuzzy_results.empty()) {
        file_fuzzy_close(fs, true);
        return;
    }
    int64_t i = std::clamp<int64_t>(fs->fuzzy_selected, 0, int64_t(fs->fuzzy_results.size()) - 1);
    // A copy, so the item stays valid if closing the list changes fuzzy_results.
    Fuzzy_Result chosen = fs->fuzzy_results[size_t(i)];
    file_completion_accept(fs, &chosen);
}

// Merges the server's fuller version of an item. Empty fields do not erase what the first answer
// gave.
void file_completion_update_resolved(Fuzzy_Result& item, const LSP_Completion_Item& resolved) {
    if (!resolved.detail.empty()) item.detail = resolved.detail;
    if (!resolved.documentation.empty()) item.documentation = resolved.documentation;
    if (resolved.insert_text_format != 0) item.insert_format = resolved.insert_text_format;
    // Such an answer says nothing new about the edit, so the first target and range stay. If the
    // item inserts "size()" and the resolved text is just its label "size", "size()" is kept.
    if (!resolved.has_range && resolved.insert_text_format != 2 &&
        (resolved.insert_text.empty() || resolved.insert_text == resolved.label)) {
        item.resolved = true;
        return;
    }
    // Text and range are replaced together, since a range is only right for the text it came with.
    item.target = resolved.insert_text;
    item.has_range = resolved.has_range;
    item.range = {resolved.range.start.line, resolved.range.start.character, resolved.range.end.line,
                  resolved.range.end.character};
    item.resolved = true;
}

// Takes an answer only if it still fits: no dialog, search or other list is open, and version,
// request and caret are those of the moment. The new items then replace the old ones as a whole.
void file_completion_handle_event(File_Screen* fs, const LSP_Event& ev) {
    Editor* e = fs->active_editor;
    if (!e || !e->buffer) return;
    if (fs->save_dialog_open || fs->unsaved_modal_open || fs->grammar_prompt_open || fs->disk_banner_open ||
        fs->search_open)
        return;
    if (fs->fuzzy_open && fs->fuzzy_mode != Fuzzy_Mode::Completion) return;
    // A version or request id of 0 means that none was given, and that check is skipped.
    if (ev.version != 0 && uint64_t(ev.version) != e->buffer->version) return;
    if (ev.request_id != 0 && ev.request_id != fs->completion_request_id) return;
    int64_t line = 0;
    int64_t character = editor_cursor_lsp_position(e, &line);
    // If the caret has moved since the request, the items belong to another place and are dropped.
    if (ev.line != line || ev.character != character) return;
    // Item indexes are about to mean other items, so a resolve answer still under way must no
    // longer match.
    fs->resolve_request_id = 0;
    fs->resolve_item_index = -1;
    file_completion_clear_all(fs);
    fs->completion_version = ev.version;
    fs->completion_buffer = e->buffer;
    fs->completion_items.reserve(ev.items.size());
    for (size_t i = 0; i < ev.items.size(); ++i)
        fs->completion_items.push_back(completion_item_record(ev.items[i], int64_t(i)));
    if (fs->completion_items.empty()) {
        if (completion_open(fs)) file_fuzzy_close(fs, true);
        return;
    }
    if (!completion_open(fs)) file_fuzzy_show(fs, Fuzzy_Mode::Completion);
    // Focus goes to the editor so that typing continues there, unless the user is in the query
    // field.
    if (!file_fuzzy_query_focused(fs) && fs->active_input) set_focus(fs->active_input);
    // Forced, because the word may be the same as before while the items are new.
    file_completion_filter(fs, true);
}

void file_completion_handle_resolve(File_Screen* fs, const LSP_Event& ev) {
    if (!completion_open(fs) || ev.request_id != fs->resolve_request_id) return;
    // Cleared before the remaining checks, so an answer rejected by them also ends the wait for
    // this request.
    fs->resolve_request_id = 0;
    fs->resolve_item_index = -1;
    Editor* e = fs->active_editor;
    if (ev.version != 0 && !(e && e->buffer && uint64_t(ev.version) == e->buffer->version)) return;
    if (ev.item_index < 0 || ev.item_index >= int64_t(fs->completion_items.size())) return;
    Fuzzy_Result& stored = fs->completion_items[size_t(ev.item_index)];
    // The label must agree with the stored item if the answer has one. On a mismatch nothing is
    // merged, but the item is still marked resolved.
    bool merge = !ev.items.empty() && (ev.items[0].label.empty() || ev.items[0].label == stored.title);
    if (merge) file_completion_update_resolved(stored, ev.items[0]);
    else stored.resolved = true;
    // The rows on screen are ranked copies, so the same change is made there, found by item_index
    // and not by position.
    for (Fuzzy_Result& r : fs->fuzzy_results) {
        if (r.item_index != ev.item_index) continue;
        if (merge) file_completion_update_resolved(r, ev.items[0]);
        else r.resolved = true;
    }
    fs->completion_rows_changed = true;
}

}  // namespace qv
