#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::app::platform {

// The parts of a link that routing compares, read from the text itself (QUrl would lower-case the
// scheme and host, and routing compares them exactly). Absent for text that is no valid URL or
// has no scheme. `host` is the authority without user information and port, absent without "//";
// `path` runs to the query or fragment, in its encoded form as written.
struct LinkParts {
  std::string scheme;
  std::optional<std::string> host;
  std::string path;
};
std::optional<LinkParts> linkParts(std::string_view link);

// Turns an https link on one host into one of the caller's destinations: the first entry whose
// prefix the link's path begins with makes it from the whole link. Scheme ("https") and host are
// compared exactly, letter case included; every mismatch gives nothing. The `make` functions must
// be safe to call from any thread.
template <class T>
class DeepLinkRouter {
 public:
  struct Entry {
    std::string prefix;
    std::function<std::optional<T>(const std::string& link)> make;
  };

  DeepLinkRouter(std::string host, std::vector<Entry> routes) : host_(std::move(host)), routes_(std::move(routes)) {}

  std::optional<T> route(const std::string& link) const {
    const auto parts = linkParts(link);
    if (!parts || parts->scheme != "https" || !parts->host || *parts->host != host_) return std::nullopt;
    for (const Entry& entry : routes_) {
      if (parts->path.starts_with(entry.prefix)) return entry.make ? entry.make(link) : std::nullopt;
    }
    return std::nullopt;
  }

  const std::string& host() const noexcept { return host_; }
  const std::vector<Entry>& routes() const noexcept { return routes_; }

 private:
  std::string host_;
  std::vector<Entry> routes_;
};

}  // namespace corvane::app::platform
