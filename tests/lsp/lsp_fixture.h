// Shared pieces of the client tests: a scripted fake server and waiting for the client.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/buffer.h"
#include "lsp/lsp_client.h"
#include "support/test_support.h"

namespace qv::test {

inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::string frame(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Splits a text at line feeds (a trailing one gives no empty line).
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

// One fake server run: the script is a JSON list of steps (see fake_server.py).
struct Fake_Server {
    Temp_Dir dir;
    std::string log;
    std::string script;
    LSP_Server_Config config;

    explicit Fake_Server(const nlohmann::json& steps) {
        log = dir.write("log.txt", "");
        script = dir.write("script.json", steps.dump());
        config.command = "/usr/bin/python3";
        config.args = {source_dir() + "/tests/lsp/fake_server.py", log, script};
        config.language_id = "c";
    }

    // Bodies the server has read, in order.
    std::vector<std::string> received() const { return lines_of(read_file(log)); }
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const auto& line : received()) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            out.push_back(j.is_object() && j.contains("method") ? j["method"].get<std::string>() : "(response)");
        }
        return out;
    }
    bool wait_received(size_t count, int timeout_ms = 20000) const {
        return wait_until([&] { return received().size() >= count; }, timeout_ms);
    }

    LSP_Client* start(std::string_view text = "int x;\n") {
        lsp_stop_grace_ms = 300;
        auto buffer = buffer_from_text(text);
        return lsp_client_start(config, dir.path + "/main.c", dir.path, *buffer);
    }
};

inline const nlohmann::json initialize_ok = {{"expect", "initialize"}};

}  // namespace qv::test
