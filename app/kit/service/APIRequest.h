#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/http/Bytes.h"
#include "app/kit/http/JSONValue.h"
#include "app/kit/secrets/TokenSet.h"

namespace corvane::app::kit {

enum class HTTPMethod { get, post, put, patch, delete_ };

// "GET", "POST", "PUT", "PATCH", "DELETE".
std::string_view rawValue(HTTPMethod method) noexcept;
// Exactly the five upper-case names; anything else is absent.
std::optional<HTTPMethod> httpMethodFromRaw(std::string_view raw) noexcept;

// One query pair; a value-less item is written as its name alone.
struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;

  bool operator==(const URLQueryItem&) const = default;
};

// One call of the service's JSON API, as the API client sends it.
struct APIRequest {
  // A body without a content type is sent as "application/json".
  APIRequest(HTTPMethod method, std::string path, std::vector<URLQueryItem> query, std::optional<Bytes> body,
             std::optional<std::string> contentType, std::map<std::string, std::string> headers,
             std::optional<std::string> idempotencyKey, double timeout, std::optional<Principal> expectedPrincipal,
             bool authenticated);

  // An authenticated JSON call: the value written compactly as the body, no query and no further
  // headers, a 20-second time-out.
  static APIRequest json(HTTPMethod method, std::string path, const JSONValue& body,
                         std::optional<std::string> idempotencyKey, std::optional<Principal> expectedPrincipal);

  HTTPMethod method;
  std::string path;
  std::vector<URLQueryItem> query;
  std::optional<Bytes> body;
  std::optional<std::string> contentType;
  std::map<std::string, std::string> headers;
  std::optional<std::string> idempotencyKey;
  double timeout;
  std::optional<Principal> expectedPrincipal;
  bool authenticated;
  // The answer's size limit (absent: the transport's default).
  std::optional<std::size_t> maxAnswerSize;
};

}  // namespace corvane::app::kit
