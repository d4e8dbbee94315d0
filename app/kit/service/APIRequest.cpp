/*
 * Holds the data of one API call and maps HTTP methods to and from their wire names. The
 * constructor settles the content type, and json() goes through it with fixed defaults for the
 * common authenticated call.
 */
#include "app/kit/service/APIRequest.h"

#include <array>
#include <utility>

namespace corvane::app::kit {

namespace {
// Both lookups below scan this table, so a new method needs a row here and a larger array size.
constexpr std::array<std::pair<HTTPMethod, std::string_view>, 5> methodNames{{
    {HTTPMethod::get, "GET"},
    {HTTPMethod::post, "POST"},
    {HTTPMethod::put, "PUT"},
    {HTTPMethod::patch, "PATCH"},
    {HTTPMethod::delete_, "DELETE"},
}};
}  // namespace

std::string_view rawValue(HTTPMethod method) noexcept {
  for (const auto& [value, name] : methodNames) {
    if (value == method) return name;
  }
  // Reached only for an enum value that has no row in the table.
  return "GET";
}

std::optional<HTTPMethod> httpMethodFromRaw(std::string_view raw) noexcept {
  for (const auto& [value, name] : methodNames) {
    if (name == raw) return value;
  }
  return std::nullopt;
}

APIRequest::APIRequest(HTTPMethod method_, std::string path_, std::vector<URLQueryItem> query_,
                       std::optional<Bytes> body_, std::optional<std::string> contentType_,
                       std::map<std::string, std::string> headers_, std::optional<std::string> idempotencyKey_,
                       double timeout_, std::optional<Principal> expectedPrincipal_, bool authenticated_)
    : method(method_),
      path(std::move(path_)),
      query(std::move(query_)),
      body(std::move(body_)),
      contentType(std::move(contentType_)),
      headers(std::move(headers_)),
      idempotencyKey(std::move(idempotencyKey_)),
      timeout(timeout_),
      expectedPrincipal(std::move(expectedPrincipal_)),
      authenticated(authenticated_) {
  // Works on the members, since the parameters have been moved from. A given content type is kept,
  // and a request without a body gets none added. `maxAnswerSize` is no parameter and stays absent
  // until a caller sets it.
  if (body && !contentType) contentType = "application/json";
}

APIRequest APIRequest::json(HTTPMethod method, std::string path, const JSONValue& body,
                            std::optional<std::string> idempotencyKey, std::optional<Principal> expectedPrincipal) {
  // Kept in a named string because both iterators below must come from the same object.
  const std::string text = body.dump();
  return APIRequest(method, std::move(path), {}, Bytes(text.begin(), text.end()), "application/json", {},
                    std::move(idempotencyKey), 20, std::move(expectedPrincipal), true);
}

}  // namespace corvane::app::kit
