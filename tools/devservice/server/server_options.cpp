/*
 * Turns the command line into ServerOptions, stopping at the first bad argument with a text for
 * the user. Each value is checked as it is read, so later code gets numbers within range and lists
 * that are well formed. The version functions serve both the check of the minimum version here and
 * the comparison of a client's header against it.
 */
#include "devservice/server/server_options.h"

#include <algorithm>
#include <charconv>

#include "account/link_ids.h"

namespace corvane::devservice::server {
namespace {

// Accepts a number only if it fills the whole text and lies within both bounds. "80a" and empty
// text fail, and 70000 for a 16-bit type is already refused by from_chars.
template <class Number>
std::optional<Number> number_of(std::string_view text, Number low, Number high) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// "slug=Name,slug=Name": each slug a path id, each name not empty, no slug twice.
std::optional<std::vector<std::pair<std::string, std::string>>> trellan_projects_of(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> projects;
  while (!text.empty()) {
    const std::string_view item = text.substr(0, text.find(','));
    // Removes the item and its comma, capped for the last item, which has none: "a=X,b=Y" loses
    // four characters, then the remaining three. A trailing comma is thus accepted, while an empty
    // item between two commas fails for lack of "=".
    text.remove_prefix(std::min(text.size(), item.size() + 1));
    const auto equals = item.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view slug = item.substr(0, equals);
    // The split is at the first "=", so "a=X=Y" gives the name "X=Y".
    const std::string_view name = item.substr(equals + 1);
    if (!account::is_path_id(slug) || name.empty()) return std::nullopt;
    if (std::ranges::any_of(projects, [slug](const auto& project) { return project.first == slug; })) return std::nullopt;
    projects.emplace_back(slug, name);
  }
  if (projects.empty()) return std::nullopt;
  return projects;
}

}  // namespace

std::expected<ServerOptions, std::string> parse_arguments(std::span<const std::string_view> arguments) {
  ServerOptions options;
  bool has_data = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view name = arguments[i];
    if (name == "--test-controls") {
      options.test_controls = true;
      continue;
    }
    // Every option but --test-controls takes a value, and this is checked before the name: an
    // unknown option in last place is reported as missing its value. The next argument is taken as
    // the value even if it starts with dashes.
    if (i + 1 >= arguments.size()) return std::unexpected("missing value after " + std::string(name));
    const std::string_view value = arguments[++i];
    if (name == "--port") {
      const auto port = number_of<std::uint16_t>(value, 0, 65535);
      if (!port) return std::unexpected("--port takes 0 to 65535, not " + std::string(value));
      options.port = *port;
    } else if (name == "--data") {
      if (value.empty()) return std::unexpected("--data takes a folder");
      options.data = std::string(value);
      has_data = true;
    } else if (name == "--client-id") {
      if (value.empty()) return std::unexpected("--client-id takes an id");
      options.client_id = value;
    } else if (name == "--redirect-uri") {
      if (value.find(':') == std::string_view::npos) return std::unexpected("--redirect-uri takes an absolute URI");
      // Redirect URIs and admins add up over repeated options; for the other options that take a
      // value, the last one wins.
      options.redirect_uris.emplace_back(value);
    } else if (name == "--access-token-lifetime") {
      const auto seconds = number_of<std::int64_t>(value, 1, 86'400);
      if (!seconds) return std::unexpected("--access-token-lifetime takes 1 to 86400 seconds");
      options.access_lifetime_s = *seconds;
    } else if (name == "--min-app-version") {
      // Checked here because older_than answers false for a minimum it cannot read, which would
      // silently turn the version requirement off.
      if (!version_numbers(value)) return std::unexpected("--min-app-version takes dotted numbers, like 2.1");
      options.min_app_version = std::string(value);
    } else if (name == "--refuse-sockets") {
      const auto count = number_of<std::uint32_t>(value, 0, 1'000'000);
      if (!count) return std::unexpected("--refuse-sockets takes a count");
      options.refuse_sockets = *count;
    } else if (name == "--admin") {
      if (!account::is_path_id(value)) return std::unexpected("--admin takes a user id, not " + std::string(value));
      options.admins.emplace_back(value);
    } else if (name == "--trellan-projects") {
      auto projects = trellan_projects_of(value);
      if (!projects) return std::unexpected("--trellan-projects takes slug=Name pairs separated by commas");
      options.trellan_projects = std::move(*projects);
    } else if (name == "--seed") {
      if (value != "demo") return std::unexpected("unknown seed \"" + std::string(value) + "\" (the only seed is demo)");
      options.seed = std::string(value);
    } else {
      return std::unexpected("unknown option " + std::string(name));
    }
  }
  if (!has_data) return std::unexpected("--data DIR is required");
  // The default applies only when no URI was given; a given one replaces it instead of joining it.
  if (options.redirect_uris.empty()) options.redirect_uris.emplace_back("com.corvane.chat:/auth/callback");
  return options;
}

// Reads what follows the first slash, if there is one, up to the next space: "App/2.1.3 (x)" gives
// 2, 1, 3. An empty part, as in "2..1" or "2.", or a ninth number gives nothing.
std::optional<std::vector<std::uint32_t>> version_numbers(std::string_view text) {
  if (const auto slash = text.find('/'); slash != std::string_view::npos) text.remove_prefix(slash + 1);
  text = text.substr(0, text.find(' '));
  std::vector<std::uint32_t> numbers;
  while (true) {
    const std::string_view part = text.substr(0, text.find('.'));
    const auto number = number_of<std::uint32_t>(part, 0, 0xFFFFFFFFu);
    if (!number || numbers.size() == 8) return std::nullopt;
    numbers.push_back(*number);
    // The part reaching the end of the text means no dot is left, so this was the last number.
    if (part.size() == text.size()) return numbers;
    text.remove_prefix(part.size() + 1);
  }
}

bool older_than(std::string_view header, std::string_view minimum) {
  auto have = version_numbers(header);
  auto need = version_numbers(minimum);
  // A version that cannot be read does not count as older.
  if (!have || !need) return false;
  const std::size_t size = std::max(have->size(), need->size());
  // Padding with zeros makes "2.1" equal to "2.1.0"; unpadded, the shorter list would compare as
  // less. Parts compare as numbers, so 2.9 is older than 2.10.
  have->resize(size, 0);
  need->resize(size, 0);
  return *have < *need;
}

}  // namespace corvane::devservice::server
