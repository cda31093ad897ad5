// The home screen, shown when no project is active: the tinted background image with grain, the
// title and a rotating tagline, an inert search box, three action buttons, the card of the
// current or last session, the other open projects and the version. Its controls never act by
// themselves: they call the action callback of the options, or open the explorer, settings or
// terminal screens.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/image_cache.h"
#include "ui/window.h"

namespace qv {

// Performs home action `action` with its text: 0 switch to the slot in `text`, 1 restore the
// previous session, 2 open a folder, 3 new file, 4 settings.
using Home_Action_Proc = void (*)(void* user, int64_t action, std::string_view text);

enum : int64_t {
    home_action_switch_slot = 0,
    home_action_restore_session = 1,
    home_action_open_folder = 2,
    home_action_new_file = 3,
    home_action_settings = 4,
};

inline constexpr const char* home_version = "0.1.0-beta2";
inline constexpr float home_tagline_seconds = 24;
inline constexpr const char* home_taglines[4] = {
    "Your favorite code editor's favorite code editor.",
    "What are we doing today?",
    "Hassle-free programming.",
    "Your code is worse than you think it is.",
};

struct Home_Options {
    std::vector<Home_Project> projects;  // the active slot first
    bool can_resume = false;             // a session file existed and was not restored
    std::string background;              // resource name of the background image
    Window** main_window = nullptr;
    void* user = nullptr;                // handed back to on_action
    Home_Action_Proc on_action = nullptr;
};

struct Home_State;

// The user record of one row of the project list.
struct Home_Row {
    Home_State* state = nullptr;
    int64_t slot = -1;
    std::string_view name;  // views of the state's options
    std::string_view root;
};

struct Home_State {
    Home_Options options;
    Texture background_texture;
    Texture grain_texture;
    Texture orbit, orbit_mark, icon_search, icon_folder, icon_file, icon_file_plus, icon_branch,
        icon_arrow_right, icon_settings;
    Node* search_input = nullptr;
    Node* placeholder = nullptr;
    Style placeholder_style;
    Node* tagline = nullptr;
    int64_t tagline_index = 0;
    float tagline_elapsed = 0;
    // Buttons and cards the tests and key handling reach.
    Node* session_card = nullptr;
    Node* button_open_folder = nullptr;
    Node* button_new_file = nullptr;
    Node* button_settings = nullptr;
    std::vector<Node*> row_nodes;  // the project rows' interactables, in list order
    std::vector<std::unique_ptr<Home_Row>> rows;
};

// Loads the images, builds the tree and wraps it in a shown, focused screen at z-index 0 whose
// user data is the Home_State and key hook home_on_key. The tree owns the state. Null only when
// memory runs out.
Screen* home_screen(const Home_Options& options);
Home_State* home_state(Screen* screen);

// The root of the home tree for a state (a plain background box for a null state).
Node* home_build(Home_State* state);
Node* home_action_button(Home_State* state, Texture icon, std::string_view label, void (*on_click)(void*),
                         int32_t tab_index);
Node* home_build_card(Texture icon, std::string_view text, Color color);

void home_search_changed(void* user, std::string_view text);
void home_emit_open_folder(void* user);
void home_emit_new_file(void* user);
void home_emit_settings(void* user);
void home_emit_recent(void* user);  // user: a Home_Row
void home_emit_item(void* user);    // the session card
bool home_on_key(void* user, int32_t key, int32_t mods);
void home_tagline_update(void* user, float dt);
// Deletes the rows and the state (the textures belong to the image cache).
void home_destroy(void* user);

// The home screen's image loading, apart so that it can be tested: an RGBA texture of a PNG (or
// another image stb_image reads) from the resource folder; zero when it cannot be made.
Texture home_load_image(std::string_view name);
// The decoding half: straight RGBA pixels, false when the picture cannot be shown.
bool home_image_pixels(std::string_view name, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height);
// The size home_image_pixels gives, read from the file's header alone; false as it would fail.
bool home_image_size(std::string_view name, int32_t& width, int32_t& height);
// The images a home screen with this background shows, for decoding ahead of its build.
std::vector<Image_Request> home_image_requests(std::string_view background);

// The options start-up and the rebuilds give the home screen.
Home_Options app_home_options();

// The slot a switch action names: the text as a base-10 integer, else the active slot.
int64_t home_action_slot(const App_State& app, std::string_view text);
// The on_action start-up installs; user is the App_State.
void home_handle_action(void* user, int64_t action, std::string_view text);
// Shows the home screen alone; what the file screen calls to leave for home.
void go_home_screen();

}  // namespace qv
