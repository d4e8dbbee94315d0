#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Requests and answers of the service's HTTP API as plain text, so the same logic can sit behind
// a real HTTPS server or be called in-process by tests.
namespace corvane::devservice {

struct Header {
  std::string name;  // compared without regard to ASCII case
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};
using Headers = std::vector<Header>;

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT" or "DELETE"
  std::string path;    // under the API base, with its query string
  Headers headers;
  std::optional<std::string> body;  // absent for a request without one
};

struct HttpResponse {
  std::uint16_t status = 200;
  std::string body;  // a JSON text
  friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

// Takes the answer to one request, once. Dropping it unanswered means the request got no answer
// at all (the connection was lost).
using Respond = std::move_only_function<void(HttpResponse)>;

// The value of the first header named `name`, or nothing.
std::optional<std::string_view> header_value(const Headers& headers, std::string_view name);

// The bearer token of an "Authorization: Bearer {token}" header, or nothing.
std::optional<std::string_view> bearer_token(const Headers& headers);

}  // namespace corvane::devservice
