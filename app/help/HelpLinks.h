#pragma once
// Where a help article's links and images may lead. The service's host (with its port) is the
// host of the API root; the article's web root is "https://" + it + "/".
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app::help {

struct HelpSite {
  std::string host;  // lower case
  int port = -1;     // -1: the scheme's default

  // The site of an API root such as "https://chat.corvane.com/api"; nullopt when it is no https URL
  // with a host.
  static std::optional<HelpSite> fromApiRoot(std::string_view apiRoot);
  std::string webRoot() const;
};

struct LinkDecision {
  enum class Kind {
    scrollTo,      // a fragment of this page: `target` is the anchor's name
    openArticle,   // another help article: `target` is its slug
    openExternal,  // the desktop's browser or mail program: `target` is the absolute URL
    ignore,        // nothing happens (other schemes, unreadable links)
  };
  Kind kind = Kind::ignore;
  std::string target;

  bool operator==(const LinkDecision&) const = default;
};

// A link of the article as written (relative ones against the web root): "#name" scrolls; http or
// https on the service's host whose decoded path lies under "/help/kb/" opens the last non-empty
// path component as an article; other http and https go outside, and mailto too, rebuilt from its
// recipients with only its subject, body and cc; every other scheme
// (file:, javascript:, data:, the application's own "com.corvane.chat:") does nothing.
LinkDecision decideLink(std::string_view href, const HelpSite& site);

// The absolute URL of an article's image, when it may be fetched: https on the service's host.
std::optional<std::string> fetchableImageURL(std::string_view src, const HelpSite& site);

}  // namespace corvane::app::help
