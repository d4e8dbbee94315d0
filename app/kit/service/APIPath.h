#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/service/APIRequest.h"

// Request paths and URLs of the service's API. Every application-side caller builds paths that
// carry ids through `apiPath`, so an id stays one path segment whatever it holds.
namespace corvane::app::kit {

// A path or URL that cannot be sent: an id that would leave its segment, a text that is no valid
// URL. The message says which text and why.
class APIPathError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as "%XX".
std::string percentEncodeSegment(std::string_view text);

// `pattern` with each "{}" replaced by the next id, percent-encoded as one segment:
// apiPath("/rooms/{}/files/{}", {"r 1", "a/b"}) is "/rooms/r%201/files/a%2Fb". Throws APIPathError
// for an empty id, for "." and ".." (which would name another path), and when the number of ids
// differs from the number of "{}".
std::string apiPath(std::string_view pattern, std::initializer_list<std::string_view> ids);
std::string apiPath(std::string_view pattern, const std::vector<std::string>& ids);

// The API client's URL of a path in URL form under `baseURL` (an absolute URL, optionally with a
// path): exactly one "/" between the base's path and the request's; a non-empty query replaces
// the base's own, each name and value percent-encoded. Throws APIPathError when the result is no
// valid URL.
std::string joinAPIURL(std::string_view baseURL, std::string_view path, const std::vector<URLQueryItem>& query);

// True for an absolute http(s) or ws(s) URL with a host that parses strictly.
bool isAbsoluteURL(std::string_view text);

}  // namespace corvane::app::kit
