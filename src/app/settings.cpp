#include "app/settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/keymap.h"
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

// Readers that give empty or zero for a member of another type, so one wrong value never costs
// the rest of the file.
std::string read_string(const Ordered_Json& obj, const char* name) {
    const Ordered_Json* v = member(obj, name);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

int64_t read_int(const Ordered_Json& obj, const char* name) {
    const Ordered_Json* v = member(obj, name);
    if (!v) return 0;
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        return u > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(u);
    }
    if (v->is_number_float()) {
        double d = v->get<double>();
        if (!std::isfinite(d)) return 0;
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return int64_t(d);  // toward zero
    }
    return 0;
}

float read_float(const Ordered_Json& obj, const char* name) {
    const Ordered_Json* v = member(obj, name);
    if (!v || !v->is_number()) return 0;
    double d = v->get<double>();
    return std::isfinite(d) ? float(d) : 0.0f;
}

bool read_bool(const Ordered_Json& obj, const char* name) {
    const Ordered_Json* v = member(obj, name);
    return v && v->is_boolean() && v->get<bool>();
}

std::vector<std::string> read_strings(const Ordered_Json& obj, const char* name) {
    std::vector<std::string> out;
    const Ordered_Json* v = member(obj, name);
    if (!v || !v->is_array()) return out;
    for (const auto& e : *v)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

void read_settings(const Ordered_Json& root, Settings& out) {
    if (!root.is_object()) return;
    if (const Ordered_Json* f = member(root, "fonts"); f && f->is_object()) {
        out.fonts.title = read_string(*f, "title");
        out.fonts.display = read_string(*f, "display");
        out.fonts.monospace = read_string(*f, "monospace");
        out.fonts.emoji = read_string(*f, "emoji");
        out.fonts.size_px = read_int(*f, "size_px");
    }
    out.theme = read_string(root, "theme");
    if (const Ordered_Json* k = member(root, "keybinds"); k && k->is_object()) {
        for (auto it = k->begin(); it != k->end(); ++it) {
            // A binding that is not an object says nothing usable; treating it as an empty
            // entry would silently unbind the action.
            if (!it.value().is_object()) continue;
            Keybind_Config c;
            c.key = read_string(it.value(), "key");
            c.keys = read_strings(it.value(), "keys");
            c.modes = read_strings(it.value(), "modes");
            out.keybinds.set(it.key(), std::move(c));
        }
    }
    if (const Ordered_Json* t = member(root, "terminal"); t && t->is_object()) {
        out.terminal.shell = read_string(*t, "shell");
        out.terminal.scrollback = read_int(*t, "scrollback");
        out.terminal.font_scale = read_float(*t, "font_scale");
        out.terminal.cursor_blink = read_bool(*t, "cursor_blink");
    }
}

// Old layout: {"ui": {"title_font", "display_font", "monospace_font", "emoji_font",
// "font_size_px"}}. True when it held anything, with the values copied into fonts.
bool read_legacy_fonts(const Ordered_Json& root, Font_Settings& fonts) {
    const Ordered_Json* ui = member(root, "ui");
    if (!ui || !ui->is_object()) return false;
    Font_Settings f;
    f.title = read_string(*ui, "title_font");
    f.display = read_string(*ui, "display_font");
    f.monospace = read_string(*ui, "monospace_font");
    f.emoji = read_string(*ui, "emoji_font");
    f.size_px = read_int(*ui, "font_size_px");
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

void complain(const std::string& path, const char* what) {
    std::fprintf(stderr, "[settings] %s %s: running on defaults, the file is left as it is\n", path.c_str(), what);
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
    // Invalid UTF-8 in a value becomes U+FFFD instead of failing the whole write.
    return root.dump(1, '\t', false, nlohmann::json::error_handler_t::replace);
}

bool write_settings(const Settings& settings, const std::string& path, std::string* error) {
    return file_write_atomic(path, settings_marshal(settings), error);
}

bool save_settings(const Settings& settings, const std::string& config_folder, std::string* error) {
    std::string path = path_join(config_folder, "settings.json");
    if (settings.file_kept) {
        std::fprintf(stderr, "[settings] %s was not saved: the file on disk could not be read, fix it by hand first\n",
                     path.c_str());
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
    } else if (info->kind != File_Kind::File || info->size > max_settings_bytes || !file_read_all(path, text)) {
        report.unreadable = true;
        text = default_settings_text;
    }

    Json_Partial parsed = json_parse_partial(text);
    read_settings(parsed.value, settings);
    report.broken = !parsed.complete;

    bool rewrite = false;
    Font_Settings& f = settings.fonts;
    if (f.title.empty() && f.display.empty() && f.monospace.empty() && f.emoji.empty() && f.size_px == 0 &&
        parsed.complete && read_legacy_fonts(parsed.value, f))
        rewrite = true;

    if (settings.theme.empty()) settings.theme = "quorvel";
    Terminal_Settings& t = settings.terminal;
    if (t.scrollback < 1) {
        t.scrollback = 10000;
        t.font_scale = 0.56f;
        t.cursor_blink = true;
    } else if (t.font_scale <= 0) {
        t.font_scale = 0.56f;
    }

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
    if (report.unreadable || report.broken) {
        settings.file_kept = true;
        complain(path, report.unreadable ? "cannot be read" : "is not valid JSON");
        return report;
    }
    if (rewrite) report.rewritten = write_settings(settings, path);
    return report;
}

}  // namespace qv
