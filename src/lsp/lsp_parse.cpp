// Parsers of server results (run on the manager thread) and edit resolution (UI thread).
#include "lsp/lsp_parse.h"

#include <algorithm>

#include "core/buffer.h"
#include "core/text_position.h"
#include "core/token_names.h"
#include "lsp/lsp_client.h"

namespace qv {

namespace {

// A missing or non-numeric member reads as 0, so a damaged position becomes the start of a line or
// of the document rather than an error.
LSP_Position read_position(const LSP_Json& v) { return {lsp_number(v, "line"), lsp_number(v, "character")}; }

}  // namespace

namespace {

// A Location or a LocationLink (target URI and selection range, else the target range).
bool read_location_head(const LSP_Json& v, std::string_view& uri, const LSP_Json*& start, const LSP_Json*& end) {
    if (!v.is_object()) return false;
    uri = lsp_string(v, "uri");
    const LSP_Json* range = lsp_object_member(v, "range");
    // Both values are read again for a LocationLink, so a URI from one form is never paired with a
    // range from the other.
    if (uri.empty() || !range) {
        uri = lsp_string(v, "targetUri");
        range = lsp_object_member(v, "targetSelectionRange");
        // The selection range covers just the name of the target, while targetRange spans the
        // whole declaration; the narrower one puts the cursor in the better place.
        if (!range) range = lsp_object_member(v, "targetRange");
        if (!range || uri.empty()) return false;
    }
    start = lsp_object_member(*range, "start");
    end = lsp_object_member(*range, "end");
    // Only the start is required. end may still be null here, and each caller decides what that
    // means.
    return start != nullptr;
}

}  // namespace

std::optional<LSP_Location> lsp_parse_location(const LSP_Json& v) {
    std::string_view uri;
    const LSP_Json *start = nullptr, *end = nullptr;
    if (!read_location_head(v, uri, start, end)) return std::nullopt;
    LSP_Location loc;
    loc.uri = std::string(uri);
    loc.range.start = read_position(*start);
    // Without an end the range is empty and sits at the start.
    loc.range.end = end ? read_position(*end) : loc.range.start;
    return loc;
}

// Takes the same two forms as lsp_parse_location but keeps only the start, since a jump needs a
// single point.
std::optional<LSP_Definition_Target> lsp_parse_definition_location(const LSP_Json& v) {
    std::string_view uri;
    const LSP_Json *start = nullptr, *end = nullptr;
    if (!read_location_head(v, uri, start, end)) return std::nullopt;
    LSP_Position p = read_position(*start);
    return LSP_Definition_Target{uri, p.line, p.character};
}

std::optional<LSP_Text_Edit> lsp_parse_text_edit(const LSP_Json& v) {
    const LSP_Json* range = lsp_object_member(v, "range");
    if (!range) return std::nullopt;
    const LSP_Json* start = lsp_object_member(*range, "start");
    const LSP_Json* end = lsp_object_member(*range, "end");
    // newText must be present, but it may be empty: that is how a deletion is written, such as 3:0
    // to 3:4 replaced by nothing.
    if (!start || !end || !lsp_member(v, "newText")) return std::nullopt;
    LSP_Text_Edit e;
    e.range.start = read_position(*start);
    e.range.end = read_position(*end);
    e.new_text = std::string(lsp_string(v, "newText"));
    return e;
}

// Unusable entries are skipped and the rest keep the server's order; anything but an array gives
// an empty list.
std::vector<LSP_Text_Edit> lsp_parse_text_edits(const LSP_Json& v) {
    std::vector<LSP_Text_Edit> out;
    if (!v.is_array()) return out;
    for (const auto& e : v)
        if (auto edit = lsp_parse_text_edit(e)) out.push_back(std::move(*edit));
    return out;
}

// Keeps one entry for each URI: edit.index maps the URI to its position in edit.documents. On
// success the edits are moved out and the caller's vector is left empty; on false neither argument
// has changed.
bool lsp_workspace_edit_add(LSP_Workspace_Edit& edit, std::string_view uri, std::vector<LSP_Text_Edit>& edits) {
    if (uri.empty() || edits.empty()) return false;
    std::string key(uri);
    auto it = edit.index.find(key);
    if (it != edit.index.end()) {
        // A later batch for a known URI goes after the earlier ones. With documents A and B held,
        // more edits for A are found through index 0 and appended there.
        auto& list = edit.documents[it->second].edits;
        for (auto& e : edits) list.push_back(std::move(e));
        edits.clear();
        edits.shrink_to_fit();
        return true;
    }
    // The index entry is made before the push, while size() is still the position the new document
    // will get, and before key is moved away.
    edit.index.emplace(key, edit.documents.size());
    edit.documents.push_back(LSP_Document_Edits{std::move(key), std::move(edits)});
    edits = {};
    return true;
}

// Resets out first, so nothing from an earlier use survives. The result is true only when at least
// one document has at least one usable edit.
bool lsp_parse_workspace_edit(const LSP_Json& v, LSP_Workspace_Edit& out) {
    out = {};
    if (!v.is_object()) return false;
    // A server that sends both forms means the same edits twice; documentChanges wins when it
    // is there, as the protocol says, so nothing is applied twice.
    if (const LSP_Json* doc_changes = lsp_array_member(v, "documentChanges")) {
        for (const auto& e : *doc_changes) {
            const LSP_Json* doc = lsp_object_member(e, "textDocument");
            // Entries without a textDocument, such as operations that create or rename a file, are
            // passed over.
            if (!doc) continue;
            const LSP_Json* list = lsp_member(e, "edits");
            std::vector<LSP_Text_Edit> edits = list ? lsp_parse_text_edits(*list) : std::vector<LSP_Text_Edit>{};
            std::string_view uri = lsp_string(*doc, "uri");
            // This has to be asked before the add, which would itself make the URI known.
            bool known = lsp_workspace_edit_find(out, uri) != nullptr;
            // The version is taken only from the entry that first names a document. Past this line
            // the document has just been appended, so documents.back() is the right one; after a
            // merge it could be another document.
            if (!lsp_workspace_edit_add(out, uri, edits) || known) continue;
            const LSP_Json* version = lsp_member(*doc, "version");
            // The protocol lets the version be null, and has_version is then not set, which keeps
            // "no version" apart from version 0.
            if (version && version->is_number()) {
                LSP_Document_Edits& d = out.documents.back();
                d.has_version = true;
                d.version = lsp_number_value(version);
            }
        }
    } else if (const LSP_Json* changes = lsp_object_member(v, "changes")) {
        for (auto it = changes->begin(); it != changes->end(); ++it) {
            std::vector<LSP_Text_Edit> edits = lsp_parse_text_edits(it.value());
            // The result can be ignored: a URI with no usable edits simply adds no document.
            lsp_workspace_edit_add(out, it.key(), edits);
        }
    }
    if (out.documents.empty()) {
        lsp_workspace_edit_destroy(out);
        return false;
    }
    return true;
}

// Turns line and UTF-16 column positions into buffer offsets, sorted and without overlaps. Every
// offset refers to the text as it is now, before any of the edits, so whoever applies them must
// allow for the shift each one causes, for instance by working from the last to the first. A null
// buffer gives an empty list.
std::vector<LSP_Resolved_Edit> lsp_resolve_text_edits(Buffer* buffer, std::span<const LSP_Text_Edit> edits) {
    std::vector<LSP_Resolved_Edit> out;
    out.reserve(edits.size());
    if (!buffer || edits.empty()) return out;
    for (const auto& e : edits) {
        int64_t a = buffer_offset_from_utf16(buffer, e.range.start.line, e.range.start.character);
        int64_t b = buffer_offset_from_utf16(buffer, e.range.end.line, e.range.end.character);
        // A range whose ends arrive reversed is put in order, so start <= end holds for the checks
        // below.
        out.push_back({std::min(a, b), std::max(a, b), e.new_text});
    }
    if (out.size() >= 2) {
        // The sort is stable because several insertions at one offset must keep the order in which
        // the server listed them.
        std::stable_sort(out.begin(), out.end(), [](const LSP_Resolved_Edit& x, const LSP_Resolved_Edit& y) {
            return x.start != y.start ? x.start < y.start : x.end < y.end;
        });
        // Overlapping edits have no meaning (the protocol forbids them) and applying them one
        // after another would cut into text an earlier one wrote: the later ones are dropped.
        size_t kept = 1;
        // Each edit is compared with the last one kept, not with its neighbour. Of [2,5), [4,6)
        // and [5,7) the second is dropped, as 4 < 5, and the third stays, as 5 >= 5. Touching
        // edits and repeated insertions at one offset therefore survive.
        for (size_t i = 1; i < out.size(); i++)
            if (out[i].start >= out[kept - 1].end) out[kept++] = out[i];
        out.resize(kept);
    }
    return out;
}

// Only the label is required. The text to insert is the first that is not empty among
// textEdit.newText, insertText, textEditText and the label itself.
std::optional<LSP_Completion_Item> lsp_parse_completion_item(const LSP_Json& v) {
    std::string_view label = lsp_string(v, "label");
    if (label.empty()) return std::nullopt;
    LSP_Completion_Item item;
    item.label = std::string(label);
    const LSP_Json* text_edit = lsp_object_member(v, "textEdit");
    std::string_view insert;
    if (text_edit) insert = lsp_string(*text_edit, "newText");
    if (insert.empty()) insert = lsp_string(v, "insertText");
    if (insert.empty()) {
        const LSP_Json* tet = lsp_member(v, "textEditText");
        if (tet && tet->is_string()) insert = tet->get_ref<const std::string&>();
    }
    if (insert.empty()) insert = label;
    item.insert_text = std::string(insert);
    if (text_edit) {
        const LSP_Json* r = nullptr;
        // A plain edit carries "range"; an insert-and-replace edit carries "insert" and "replace"
        // instead, and the insert range is preferred. The loop leaves r null when none of them is
        // an object.
        for (const char* key : {"range", "insert", "replace"})
            if ((r = lsp_object_member(*text_edit, key))) break;
        const LSP_Json* s = r ? lsp_object_member(*r, "start") : nullptr;
        const LSP_Json* e = r ? lsp_object_member(*r, "end") : nullptr;
        // has_range is set only when both ends are there, so a half-given range is never used.
        if (s && e) {
            item.range = {read_position(*s), read_position(*e)};
            item.has_range = true;
        }
    }
    // The whole item is kept as text because a resolve request sends it back to the server,
    // including members that are not read here.
    item.raw = lsp_json_dump(v);
    item.kind = lsp_number(v, "kind");
    item.insert_text_format = lsp_number(v, "insertTextFormat");
    item.detail = std::string(lsp_string(v, "detail"));
    // Documentation is either a plain string or a markup object whose text is in "value".
    if (const LSP_Json* doc = lsp_member(v, "documentation")) {
        if (doc->is_string()) item.documentation = doc->get<std::string>();
        else if (doc->is_object()) item.documentation = std::string(lsp_string(*doc, "value"));
    }
    return item;
}

// The event is pushed even without a result or with an unusable item. Its items list is then
// empty, so the consumer still learns that the request has ended, and item_index tells which item
// it was for.
void lsp_parse_completion_resolve(LSP_Client* client, const LSP_Json* result, int64_t version, int64_t item_index,
                                  int64_t id) {
    LSP_Event event;
    event.kind = LSP_Event_Kind::Completion_Resolve;
    event.version = version;
    event.request_id = id;
    event.item_index = item_index;
    if (result)
        if (auto item = lsp_parse_completion_item(*result)) event.items.push_back(std::move(*item));
    lsp_push_event(client, std::move(event));
}

namespace {

// Fills in what answers to requests share. Version and position come from the context saved with
// the request, not from the present state, so the consumer can tell whether the document has moved
// on since. client->uri needs no lock, as it is set before the client's threads exist.
LSP_Event answer_event(LSP_Client* client, LSP_Event_Kind kind, const LSP_Request_Context& context, int64_t id) {
    LSP_Event event;
    event.kind = kind;
    event.uri = client->uri;
    event.version = context.version;
    event.request_id = id;
    event.line = context.line;
    event.character = context.character;
    return event;
}

}  // namespace

// Accepts an array or a single location. An answer with no usable location still gives an event
// with an empty list, so "nothing found" can be shown; only a null pointer gives none.
void lsp_parse_references(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context, int64_t id) {
    if (!result) return;
    LSP_Event event = answer_event(client, LSP_Event_Kind::References, context, id);
    if (result->is_array()) {
        for (const auto& e : *result)
            if (auto loc = lsp_parse_location(e)) event.locations.push_back(std::move(*loc));
    } else if (auto loc = lsp_parse_location(*result)) {
        event.locations.push_back(std::move(*loc));
    }
    lsp_push_event(client, std::move(event));
}

void lsp_parse_rename(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context, int64_t id) {
    if (!result) return;
    LSP_Event event = answer_event(client, LSP_Event_Kind::Workspace_Edit, context, id);
    // An edit that changes no document raises no event.
    if (lsp_parse_workspace_edit(*result, event.workspace_edit)) lsp_push_event(client, std::move(event));
}

void lsp_parse_formatting(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context, int64_t id) {
    if (!result) return;
    LSP_Event event = answer_event(client, LSP_Event_Kind::Formatting, context, id);
    event.edits = lsp_parse_text_edits(*result);
    // Falls back to reading the result as one bare edit. This is harmless for an array, which has
    // no "range" member and so yields nothing.
    if (event.edits.empty())
        if (auto e = lsp_parse_text_edit(*result)) event.edits.push_back(std::move(*e));
    // With no edits there is nothing to apply, so no event is sent.
    if (!event.edits.empty()) lsp_push_event(client, std::move(event));
}

namespace {

void read_code_action(const LSP_Json& e, std::vector<LSP_Code_Action>& out) {
    if (!e.is_object()) return;
    if (const LSP_Json* disabled = lsp_member(e, "disabled"); disabled && disabled->is_boolean() && disabled->get<bool>())
        return;
    std::string_view title = lsp_string(e, "title");
    if (title.empty()) return;
    LSP_Code_Action action;
    action.title = std::string(title);
    action.kind = std::string(lsp_string(e, "kind"));
    if (const LSP_Json* edit = lsp_member(e, "edit")) {
        LSP_Workspace_Edit we;
        // The edit is stored only if it touches a document, so the emptiness test at the end can
        // rely on it.
        if (lsp_parse_workspace_edit(*edit, we)) action.edit = std::move(we);
    }
    if (const LSP_Json* cmd = lsp_member(e, "command")) {
        if (cmd->is_object()) {
            action.command = std::string(lsp_string(*cmd, "command"));
            if (const LSP_Json* args = lsp_member(*cmd, "arguments")) action.arguments = lsp_json_dump(*args);
        } else if (cmd->is_string()) {
            action.command = cmd->get<std::string>();
        }
    }
    // An action with neither a command nor an edit would do nothing when chosen, so it is left
    // out.
    if (!action.command.empty() || !lsp_workspace_edit_empty(action.edit)) out.push_back(std::move(action));
}

}  // namespace

// Accepts an array or a single action. The event is sent even when no action remains, so the
// consumer learns that there are none.
void lsp_parse_code_actions(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context, int64_t id) {
    if (!result) return;
    LSP_Event event = answer_event(client, LSP_Event_Kind::Code_Actions, context, id);
    if (result->is_array()) {
        for (const auto& e : *result) read_code_action(e, event.actions);
    } else if (result->is_object()) {
        read_code_action(*result, event.actions);
    }
    lsp_push_event(client, std::move(event));
}

namespace {

// The returned view points into d and is valid only as long as that JSON value is.
std::string_view doc_text(const LSP_Json* d) {
    if (!d) return {};
    if (d->is_string()) return d->get_ref<const std::string&>();
    if (d->is_object()) return lsp_string(*d, "value");
    return {};
}

}  // namespace

// Builds one display text from the active signature: its label, then the active parameter's label
// and the documentation, each after a blank line and only when present. With no signatures, or an
// empty label, no event is sent.
void lsp_parse_signature_help(LSP_Client* client, const LSP_Json* result) {
    if (!result || !result->is_object()) return;
    const LSP_Json* sigs = lsp_array_member(*result, "signatures");
    if (!sigs || sigs->empty()) return;
    int64_t active = lsp_number(*result, "activeSignature");
    // An index outside the list falls back to the first signature: with two signatures, an
    // activeSignature of 3 becomes 0. The list is known not to be empty here.
    if (active < 0 || active >= int64_t(sigs->size())) active = 0;
    const LSP_Json& sig = (*sigs)[size_t(active)];
    std::string_view label = lsp_string(sig, "label");
    if (label.empty()) return;
    std::string text(label);
    // A missing activeParameter reads as 0, which selects the first parameter.
    int64_t param = lsp_number(*result, "activeParameter");
    if (const LSP_Json* params = lsp_array_member(sig, "parameters")) {
        if (param >= 0 && param < int64_t(params->size())) {
            // A label given as a pair of offsets instead of a string reads as empty and adds
            // nothing.
            std::string_view plabel = lsp_string((*params)[size_t(param)], "label");
            if (!plabel.empty()) {
                text += "\n\n";
                text += plabel;
            }
        }
    }
    std::string_view doc = doc_text(lsp_member(sig, "documentation"));
    if (!doc.empty()) {
        text += "\n\n";
        text += doc;
    }
    LSP_Event event;
    event.kind = LSP_Event_Kind::Signature_Help;
    event.text = std::move(text);
    lsp_push_event(client, std::move(event));
}

// Flattens the symbol tree into out, each parent before its children: A holding B and C gives A,
// B, C. An unnamed symbol is skipped together with everything below it.
void lsp_collect_document_symbols(const LSP_Json& v, std::vector<LSP_Symbol>& out, int depth) {
    // The depth limit bounds the recursion, so deeply nested input cannot exhaust the stack.
    if (depth >= lsp_max_symbol_depth || !v.is_object()) return;
    std::string_view name = lsp_string(v, "name");
    if (name.empty()) return;
    LSP_Symbol s;
    s.name = std::string(name);
    s.detail = std::string(lsp_string(v, "detail"));
    s.kind = lsp_number(v, "kind");
    // The name's own range is preferred, then the full range; the flat form of the answer has
    // neither and keeps its range inside "location".
    const LSP_Json* range = lsp_object_member(v, "selectionRange");
    if (!range) range = lsp_object_member(v, "range");
    if (!range)
        if (const LSP_Json* loc = lsp_object_member(v, "location")) range = lsp_object_member(*loc, "range");
    if (range)
        if (const LSP_Json* start = lsp_object_member(*range, "start")) {
            s.line = lsp_number(*start, "line");
            s.character = lsp_number(*start, "character");
        }
    out.push_back(std::move(s));
    if (const LSP_Json* children = lsp_array_member(v, "children"))
        for (const auto& c : *children) lsp_collect_document_symbols(c, out, depth + 1);
}

void lsp_parse_document_symbols(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context,
                                int64_t id) {
    if (!result) return;
    LSP_Event event = answer_event(client, LSP_Event_Kind::Document_Symbols, context, id);
    if (result->is_array()) {
        for (const auto& e : *result) lsp_collect_document_symbols(e, event.symbols, 0);
    } else {
        lsp_collect_document_symbols(*result, event.symbols, 0);
    }
    lsp_push_event(client, std::move(event));
}

void lsp_parse_semantic_tokens(LSP_Client* client, const LSP_Json* result, int64_t version) {
    if (!result || !result->is_object()) return;
    const LSP_Json* data = lsp_array_member(*result, "data");
    if (!data) return;
    // This lock guards both the legend and client->semantic. It is held from here to the end, so
    // token_types cannot change size after ids has been sized from it.
    std::lock_guard lock(client->legend_lock);
    auto set = std::make_unique<LSP_Semantic_Set>();
    set->version = version;
    // Legend names are interned once per response, not once per token.
    std::vector<int32_t> ids(client->token_types.size(), -1);
    int64_t line = 0, start = 0;
    size_t n = data->size();
    set->tokens.reserve(n / 5);
    // An incomplete group at the end is ignored: 12 values give two tokens.
    for (size_t i = 0; i + 5 <= n; i += 5) {
        int64_t dl = lsp_number_value(&(*data)[i]);
        int64_t ds = lsp_number_value(&(*data)[i + 1]);
        int64_t len = lsp_number_value(&(*data)[i + 2]);
        int64_t type = lsp_number_value(&(*data)[i + 3]);
        // Wrapping arithmetic: hostile deltas must not overflow into undefined behaviour.
        line = int64_t(uint64_t(line) + uint64_t(dl));
        // The column is relative only while the line stays the same; on a new line it counts from
        // the line's start.
        start = dl != 0 ? ds : int64_t(uint64_t(start) + uint64_t(ds));
        // The skip comes after line and start are updated, because the next token's deltas count
        // from this one even when its type is unknown.
        if (type < 0 || type >= int64_t(client->token_types.size())) continue;
        int32_t& id = ids[size_t(type)];
        // -1 marks a legend entry whose name has not been looked up yet.
        if (id < 0) id = token_name_id(client->token_types[size_t(type)]);
        set->tokens.push_back({line, start, len, id});
    }
    // An answer for an older version than the one held is dropped, so version 5 arriving after 7
    // changes nothing. Version 0 skips the test and replaces what is held.
    if (client->semantic && set->version != 0 && uint64_t(client->semantic->version) > uint64_t(set->version)) return;
    client->semantic = std::move(set);
}

// Parses the whole set before taking the lock, which keeps the UI thread's wait short. A set with
// no diagnostics is stored as well: that is how a server clears the ones it reported earlier.
void lsp_parse_diagnostics(LSP_Client* client, const LSP_Json& params) {
    auto set = std::make_unique<LSP_Diagnostic_Set>();
    set->uri = std::string(lsp_string(params, "uri"));
    set->version = lsp_number(params, "version");
    if (const LSP_Json* list = lsp_array_member(params, "diagnostics")) {
        set->diagnostics.reserve(list->size());
        for (const auto& d : *list) {
            const LSP_Json* range = lsp_object_member(d, "range");
            const LSP_Json* s = range ? lsp_object_member(*range, "start") : nullptr;
            const LSP_Json* e = range ? lsp_object_member(*range, "end") : nullptr;
            // A diagnostic without both ends has no place in the text and is skipped.
            if (!s || !e) continue;
            LSP_Diagnostic diag;
            diag.range = {read_position(*s), read_position(*e)};
            diag.severity = lsp_number(d, "severity");
            diag.message = std::string(lsp_string(d, "message"));
            diag.source = std::string(lsp_string(d, "source"));
            set->diagnostics.push_back(std::move(diag));
        }
    }
    std::lock_guard lock(client->diagnostics_lock);
    // At most one set is held for each URI, so a newer one replaces a set that has not been taken
    // yet.
    for (auto& held : client->diagnostics) {
        if (held->uri != set->uri) continue;
        // Late sets are dropped: version 6 does not replace version 8. A version of 0 means the
        // server gave none, and the order of arrival then decides.
        if (held->version != 0 && set->version != 0 && uint64_t(set->version) < uint64_t(held->version)) return;
        held = std::move(set);
        return;
    }
    client->diagnostics.push_back(std::move(set));
}

}  // namespace qv
