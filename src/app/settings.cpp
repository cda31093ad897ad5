#include "app/settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/keymap.h"
#include <fmt/format.h>
#include <optional>
#include "core/json_partial.h"
#include "platform/files.h"

namespace qv {

const std::string_view default_settings_text =
    "{\n"
    "    \"version\": \"INDEV\",\n"
    "    \"theme\": \"quorvel\",\n"
    "    \"fonts\": {\n"
    "        \"title\": \"\",\n"
    "        \"display\": \"\",\n"
    "        \"monospace\": \"\",\n"
    "        \"emoji\": \"\",\n"
    "        \"size_px\": 24\n"
    "    },\n"
    "    \"keybinds\": {\n"
    "    },\n"
    "    \"terminal\": {\n"
    "        \"shell\": \"\",\n"
    "        \"scrollback\": 10000,\n"
    "        \"font_scale\": 0.56,\n"
    "        \"cursor_blink\": true\n"
    "    }\n"
    "}";

namespace {

// A settings file this large is not one the user wrote by hand; reading it would only cost
// memory and time at every start.
constexpr int64_t max_settings_bytes = 16 << 20;

const Ordered_Json* member(const Ordered_Json& obj, const char* name) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(name);
    return it == obj.end() ? nullptr : &*it;
}

// Reading one member: absent reads as empty or zero; a member of another type takes its own
// default alone and is named in a warning, so one wrong value never costs the rest of the file.
struct Reader {
    std::vector<std::string>* warnings;
    std::string where;  // "terminal." and so on

    const Ordered_Json* get(const Ordered_Json& obj, const char* name, bool ok(const Ordered_Json&),
                            const char* wanted, const std::string& fallback) const {
        const Ordered_Json* v = member(obj, name);
        if (!v || ok(*v)) return v;
        if (warnings)
            warnings->push_back("\"" + where + name + "\" is not " + wanted + "; using " + fallback + " instead");
        return nullptr;
    }
    std::string str(const Ordered_Json& obj, const char* name, const std::string& fallback = {}) const {
        const Ordered_Json* v = member(obj, name);
        if (!v) return {};
        v = get(obj, name, [](const Ordered_Json& j) { return j.is_string(); }, "a string",
                fallback.empty() ? "\"\"" : "\"" + fallback + "\"");
        return v ? v->get<std::string>() : fallback;
    }
    std::optional<int64_t> integer(const Ordered_Json& obj, const char* name, int64_t fallback) const {
        const Ordered_Json* v = member(obj, name);
        if (!v) return std::nullopt;
        v = get(obj, name, [](const Ordered_Json& j) { return j.is_number(); }, "a number",
                std::to_string(fallback));
        if (!v) return fallback;
        // Unsigned first: is_number_integer holds for unsigned numbers too, which would wrap.
        if (v->is_number_unsigned()) {
            uint64_t u = v->get<uint64_t>();
            return u > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(u);
        }
        if (v->is_number_integer()) return v->get<int64_t>();
        double d = v->get<double>();
        if (!std::isfinite(d)) return fallback;
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return int64_t(d);  // toward zero
    }
    std::optional<double> number(const Ordered_Json& obj, const char* name, double fallback, const char* shown) const {
        const Ordered_Json* v = member(obj, name);
        if (!v) return std::nullopt;
        v = get(obj, name, [](const Ordered_Json& j) { return j.is_number(); }, "a number", shown);
        if (!v) return fallback;
        double d = v->get<double>();
        return std::isfinite(d) ? d : fallback;
    }
    std::optional<bool> boolean(const Ordered_Json& obj, const char* name, bool fallback) const {
        const Ordered_Json* v = member(obj, name);
        if (!v) return std::nullopt;
        v = get(obj, name, [](const Ordered_Json& j) { return j.is_boolean(); }, "true or false",
                fallback ? "true" : "false");
        return v ? v->get<bool>() : fallback;
    }
};

std::vector<std::string> read_strings(const Ordered_Json& obj, const char* name) {
    std::vector<std::string> out;
    const Ordered_Json* v = member(obj, name);
    if (!v || !v->is_array()) return out;
    for (const auto& e : *v)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

// The members this program writes, and the one it reads only to upgrade or ignores on purpose.
bool known_root_member(const std::string& key) {
    for (const char* k : {"fonts", "theme", "keybinds", "terminal", "version", "ui"})
        if (key == k) return true;
    return false;
}

// Members the program does not know, by object ("" the root, "fonts", "terminal"), kept so that
// a rewrite gives them back.
std::string unknown_members(const Ordered_Json& root) {
    if (!root.is_object()) return {};
    Ordered_Json kept = Ordered_Json::object();
    for (auto it = root.begin(); it != root.end(); ++it)
        if (!known_root_member(it.key())) kept[""][it.key()] = it.value();
    auto sub = [&](const char* name, std::initializer_list<const char*> known) {
        const Ordered_Json* o = member(root, name);
        if (!o || !o->is_object()) return;
        for (auto it = o->begin(); it != o->end(); ++it) {
            bool k = false;
            for (const char* n : known) k |= it.key() == n;
            if (!k) kept[name][it.key()] = it.value();
        }
    };
    sub("fonts", {"title", "display", "monospace", "emoji", "size_px"});
    sub("terminal", {"shell", "scrollback", "font_scale", "cursor_blink"});
    return kept.empty() ? std::string() : kept.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void read_settings(const Ordered_Json& root, Settings& out, std::vector<std::string>* warnings = nullptr) {
    if (!root.is_object()) return;
    Reader r{warnings, ""};
    if (const Ordered_Json* f = member(root, "fonts"); f && f->is_object()) {
        Reader fr{warnings, "fonts."};
        out.fonts.title = fr.str(*f, "title");
        out.fonts.display = fr.str(*f, "display");
        out.fonts.monospace = fr.str(*f, "monospace");
        out.fonts.emoji = fr.str(*f, "emoji");
        out.fonts.size_px = fr.integer(*f, "size_px", settings_default_size_px).value_or(0);
    }
    out.theme = r.str(root, "theme", "quorvel");
    if (const Ordered_Json* k = member(root, "keybinds"); k && k->is_object()) {
        for (auto it = k->begin(); it != k->end(); ++it) {
            // A binding that is not an object says nothing usable; treating it as an empty
            // entry would silently unbind the action.
            if (!it.value().is_object()) continue;
            Keybind_Config c;
            c.key = r.str(it.value(), "key");
            c.keys = read_strings(it.value(), "keys");
            c.modes = read_strings(it.value(), "modes");
            out.keybinds.set(it.key(), std::move(c));
        }
    }
    if (const Ordered_Json* t = member(root, "terminal"); t && t->is_object()) {
        Reader tr{warnings, "terminal."};
        out.terminal.shell = tr.str(*t, "shell");
        std::optional<int64_t> scrollback = tr.integer(*t, "scrollback", settings_default_scrollback);
        out.terminal.scrollback = scrollback.value_or(0);
        out.terminal.font_scale = float(tr.number(*t, "font_scale", settings_default_font_scale, "0.56").value_or(0));
        out.terminal.cursor_blink = tr.boolean(*t, "cursor_blink", true).value_or(false);
        // A scrollback of another type reads as the default, not as absent: the defaults that
        // come with a missing scrollback leave the user's other values alone.
    }
    out.kept_members = unknown_members(root);
}

// Old layout: {"ui": {"title_font", "display_font", "monospace_font", "emoji_font",
// "font_size_px"}}. True when it held anything, with the values copied into fonts.
bool read_legacy_fonts(const Ordered_Json& root, Font_Settings& fonts) {
    const Ordered_Json* ui = member(root, "ui");
    if (!ui || !ui->is_object()) return false;
    Font_Settings f;
    Reader r{nullptr, "ui."};
    f.title = r.str(*ui, "title_font");
    f.display = r.str(*ui, "display_font");
    f.monospace = r.str(*ui, "monospace_font");
    f.emoji = r.str(*ui, "emoji_font");
    f.size_px = r.integer(*ui, "font_size_px", 0).value_or(0);
    if (f.title.empty() && f.display.empty() && f.monospace.empty() && f.emoji.empty() && f.size_px == 0)
        return false;
    fonts = std::move(f);
    return true;
}

// The float as its shortest decimal form, so 0.56 is written as 0.56 and not as the double
// nearest to the float.
double float_for_json(float f) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    *r.ptr = 0;
    return std::strtod(buf, nullptr);
}

// Keeps a value from the user's file inside what the program can use, saying so.
template <class T>
T clamp_setting(T v, T lo, T hi, const char* name, std::vector<std::string>& warnings) {
    if (v >= lo && v <= hi) return v;
    T c = v < lo ? lo : hi;
    warnings.push_back(fmt::format("\"{}\" of {} is out of range; using {}", name, v, c));
    return c;
}

}  // namespace

Keybind_Config* Keybind_Map::find(std::string_view name) {
    for (auto& e : entries)
        if (e.first == name) return &e.second;
    return nullptr;
}

const Keybind_Config* Keybind_Map::find(std::string_view name) const {
    for (const auto& e : entries)
        if (e.first == name) return &e.second;
    return nullptr;
}

void Keybind_Map::set(std::string_view name, Keybind_Config config) {
    if (Keybind_Config* c = find(name)) *c = std::move(config);
    else entries.emplace_back(std::string(name), std::move(config));
}

bool settings_parse(std::string_view text, Settings& out) {
    Json_Partial p = json_parse_partial(text);
    read_settings(p.value, out);
    return p.complete;
}

std::string settings_marshal(const Settings& s) {
    Ordered_Json root = Ordered_Json::object();
    Ordered_Json fonts = Ordered_Json::object();
    fonts["title"] = s.fonts.title;
    fonts["display"] = s.fonts.display;
    fonts["monospace"] = s.fonts.monospace;
    fonts["emoji"] = s.fonts.emoji;
    fonts["size_px"] = s.fonts.size_px;
    root["fonts"] = std::move(fonts);
    root["theme"] = s.theme;
    Ordered_Json binds = Ordered_Json::object();
    for (const auto& [name, c] : s.keybinds) {
        Ordered_Json e = Ordered_Json::object();
        if (!c.key.empty()) e["key"] = c.key;
        if (!c.keys.empty()) e["keys"] = c.keys;
        if (!c.modes.empty()) e["modes"] = c.modes;
        binds[name] = std::move(e);
    }
    root["keybinds"] = std::move(binds);
    Ordered_Json term = Ordered_Json::object();
    term["shell"] = s.terminal.shell;
    term["scrollback"] = s.terminal.scrollback;
    term["font_scale"] = float_for_json(s.terminal.font_scale);
    term["cursor_blink"] = s.terminal.cursor_blink;
    root["terminal"] = std::move(term);
    // Members this program does not know go back where they were found.
    if (!s.kept_members.empty()) {
        Ordered_Json kept = Ordered_Json::parse(s.kept_members, nullptr, false);
        if (kept.is_object()) {
            for (auto it = kept.begin(); it != kept.end(); ++it) {
                if (!it.value().is_object()) continue;
                Ordered_Json& into = it.key().empty() ? root : root[it.key()];
                if (!into.is_object()) continue;
                for (auto m = it.value().begin(); m != it.value().end(); ++m)
                    if (!into.contains(m.key())) into[m.key()] = m.value();
            }
        }
    }
    // Invalid UTF-8 in a value becomes U+FFFD instead of failing the whole write.
    return root.dump(1, '\t', false, nlohmann::json::error_handler_t::replace);
}

bool write_settings(const Settings& settings, const std::string& path, std::string* error) {
    return file_write_atomic(path, settings_marshal(settings), error);
}

bool save_settings(const Settings& settings, const std::string& config_folder, std::string* error) {
    std::string path = path_join(config_folder, "settings.json");
    if (settings.file_kept) {
        std::fprintf(stderr, "[settings] %s was not saved: %s; fix it by hand first\n", path.c_str(),
                     settings.file_problem.c_str());
        return false;
    }
    std::string why;
    if (write_settings(settings, path, &why)) return true;
    std::fprintf(stderr, "[settings] %s was not saved: %s\n", path.c_str(), why.c_str());
    if (error) *error = why;
    return false;
}

Settings_Load_Report load_settings(Settings& settings, const std::string& config_folder) {
    Settings_Load_Report report;
    settings = Settings{};
    std::string path = path_join(config_folder, "settings.json");

    std::string text;
    auto info = file_stat(path);
    if (!info) {
        make_dirs(config_folder);
        report.created = file_write_atomic(path, default_settings_text);
        text = default_settings_text;
    } else {
        std::string why;
        if (info->kind != File_Kind::File) why = "not a regular file";
        else if (info->size > max_settings_bytes) why = "larger than " + format_byte_size(max_settings_bytes);
        else if (!file_read_all(path, text, &why)) why = why.empty() ? "read failed" : why;
        if (!why.empty()) {
            report.unreadable = true;
            settings.file_problem = "settings.json cannot be read (" + why + "); running on defaults";
            text = default_settings_text;
        }
    }
    std::string original = report.unreadable ? std::string() : text;

    Json_Partial parsed = json_parse_partial(text);
    std::vector<std::string>& warnings = report.warnings;
    read_settings(parsed.value, settings, &warnings);
    report.broken = !parsed.complete;
    if (report.broken)
        settings.file_problem = fmt::format(
            "settings.json does not parse at line {}, column {}; the members before it are in use, the rest are defaults",
            parsed.error_line, parsed.error_column);

    bool rewrite = false;
    Font_Settings& f = settings.fonts;
    if (f.title.empty() && f.display.empty() && f.monospace.empty() && f.emoji.empty() && f.size_px == 0 &&
        parsed.complete && read_legacy_fonts(parsed.value, f))
        rewrite = true;

    if (settings.theme.empty()) settings.theme = "quorvel";
    Terminal_Settings& t = settings.terminal;
    if (t.scrollback < 1) {
        t.scrollback = settings_default_scrollback;
        t.font_scale = settings_default_font_scale;
        t.cursor_blink = true;
    } else if (t.font_scale <= 0) {
        t.font_scale = settings_default_font_scale;
    }
    // Values the program can use: a scrollback is allocated up front, a font size is drawn.
    t.scrollback = clamp_setting<int64_t>(t.scrollback, 1, settings_max_scrollback, "terminal.scrollback", warnings);
    t.font_scale = clamp_setting<float>(t.font_scale, 0.1f, 4.0f, "terminal.font_scale", warnings);
    if (f.size_px > 0) f.size_px = clamp_setting<int64_t>(f.size_px, 4, settings_max_size_px, "fonts.size_px", warnings);

    if (!settings.keybinds.empty()) {
        for (auto& [name, c] : settings.keybinds) {
            if (c.key.empty() && c.keys.size() == 1) {
                c.key = std::move(c.keys[0]);
                c.keys.clear();
                rewrite = true;
            }
        }
    } else {
        settings.keybinds = default_keybind_config_map();
        rewrite = true;
    }
    if (keybind_migrate_visual_defaults(settings.keybinds)) rewrite = true;

    // Whatever could not be read or parsed stays on disk as the user left it: writing the
    // completed record now would replace their hand edits with defaults.
    for (const std::string& w : warnings) std::fprintf(stderr, "[settings] %s: %s\n", path.c_str(), w.c_str());
    if (report.unreadable || report.broken) {
        settings.file_kept = true;
        std::fprintf(stderr, "[settings] %s: %s; the file is left as it is\n", path.c_str(),
                     settings.file_problem.c_str());
        return report;
    }
    if (rewrite) {
        // The user's own text stays beside the rewritten one.
        if (!original.empty() && !report.created) file_write_atomic(path + ".bak", original);
        report.rewritten = write_settings(settings, path);
    }
    return report;
}

}  // namespace qv
