#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The command line of corvane-devservice:
//   --port N                     0 picks a free port (the default)
//   --data DIR                   where its state, its authority and ca.pem are kept (required)
//   --client-id ID               the sign-in client it serves ("corvane-chat-dev")
//   --redirect-uri URI           a redirect URI of that client, repeatable
//                                ("com.corvane.chat:/auth/callback" when none is given)
//   --access-token-lifetime S    seconds an access token lasts (3600)
//   --min-app-version V          answer 426 to an "X-App-Version" older than V (dotted numbers)
//   --refuse-sockets N           close the next N upgraded sockets at once with 1011
//   --test-controls              serve POST /control/... (see DevServer)
//   --seed demo                  run the demo's two headless people inside the service (DemoSeed)
namespace corvane::devservice::server {

// Runs `fire` once `delay` has passed, on the event loop.
using ReplyTimer = std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)>;

struct ServerOptions {
  std::uint16_t port = 0;
  std::filesystem::path data;
  std::string client_id = "corvane-chat-dev";
  std::vector<std::string> redirect_uris;
  std::int64_t access_lifetime_s = 3600;
  std::optional<std::string> min_app_version;
  std::uint32_t refuse_sockets = 0;
  bool test_controls = false;
  std::optional<std::string> seed;  // "demo", the only seed there is
  // "--admin USER", repeatable: only they manage assistants and AI connections (none: everyone),
  // and their help desk lists everyone's requests.
  std::vector<std::string> admins;
  // --trellan-projects slug=Name,...: the operations platform's projects offered to rooms.
  std::vector<std::pair<std::string, std::string>> trellan_projects;
  // The timer of the demo's replies; none: the event loop's. Set in-process by tests only.
  ReplyTimer reply_timer;
};

// The options of the arguments after the program's name; a readable error for anything else.
std::expected<ServerOptions, std::string> parse_arguments(std::span<const std::string_view> arguments);

// The dotted version numbers of an "X-App-Version" ("linux/2.1 (310)" gives 2, 1) or of a bare
// version ("2.1"); nothing when it does not read.
std::optional<std::vector<std::uint32_t>> version_numbers(std::string_view text);
// Whether `header` names a version older than `minimum`; an unreadable header is not older.
bool older_than(std::string_view header, std::string_view minimum);

}  // namespace corvane::devservice::server
