/*
 * Turns a token set into its stored JSON text and back, and reads identity claims out of the
 * tokens it holds. Reading back is strict: a malformed document or field raises TokenDecodingError
 * instead of yielding a partly filled set. The claim readers decode the token afresh on each call
 * and answer with an absent value when it does not decode or lacks the claim.
 */
#include "app/kit/secrets/TokenSet.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace corvane::app::kit {

namespace {

using nlohmann::json;

// The reference returned points into `object`, so it is good only while that lives.
const json& required(const json& object, const char* name, json::value_t type) {
  const auto found = object.find(name);
  if (found == object.end()) throw TokenDecodingError(std::string("missing key \"") + name + "\"");
  // The parser keeps 5 as unsigned, -5 as signed and 5.0 as floating, so number types are compared
  // by family: asking for a float accepts all three, asking for an integer the first two.
  const bool matches = type == json::value_t::number_float     ? found->is_number()
                       : type == json::value_t::number_integer ? found->is_number_integer()
                                                               : found->type() == type;
  if (!matches) throw TokenDecodingError(std::string("wrong type for \"") + name + "\"");
  return *found;
}

// A null counts as a missing key; any other value that is not text is an error, not an absence.
std::optional<std::string> optionalText(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw TokenDecodingError(std::string("wrong type for \"") + name + "\"");
  return found->get<std::string>();
}

// Takes the claims as an optional so that a token that did not decode ends like a missing claim.
std::optional<std::string> textClaim(const std::optional<JWTClaims>& claims, const char* name) {
  if (!claims) return std::nullopt;
  const JSONValue* value = (*claims)[name];
  return value != nullptr ? value->stringValue() : std::nullopt;
}

}  // namespace

// Subject "u7" gives "o1:u7" in organisation "o1" and "-:u7" without one.
std::string Principal::key() const { return organizationId.value_or("-") + ":" + subject; }

std::string TokenSet::toJSON() const {
  // Keys in the order of the fields.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["accessToken"] = accessToken;
  if (refreshToken) object["refreshToken"] = *refreshToken;
  if (idToken) object["idToken"] = *idToken;
  object["tokenType"] = tokenType;
  // An expiry 978307260 seconds after 1970 is stored as 60; `fromJSON` adds the offset back.
  object["expiresAt"] = expiresAt.time_since_epoch().count() - referenceDateOffset;
  object["generation"] = generation;
  // Strict UTF-8: a token that is not valid UTF-8 cannot be stored as JSON text.
  try {
    return object.dump();
  } catch (const json::exception& error) {
    throw TokenDecodingError(std::string("token set cannot be written: ") + error.what());
  }
}

TokenSet TokenSet::fromJSON(std::string_view text) {
  // The stored form is flat: deeply nested values are refused before they are built.
  constexpr int depthLimit = 64;
  const json::parser_callback_t shallow = [](int depth, json::parse_event_t, json&) {
    // This exception is no json::exception, so it passes the catch below with its own message.
    if (depth > depthLimit) throw TokenDecodingError("token set is nested too deeply");
    return true;
  };
  json object;
  try {
    object = json::parse(text, shallow);
  } catch (const json::exception& error) {
    throw TokenDecodingError(std::string("token set is not JSON: ") + error.what());
  }
  if (!object.is_object()) throw TokenDecodingError("token set is not a JSON object");
  TokenSet set;
  set.accessToken = required(object, "accessToken", json::value_t::string).get<std::string>();
  set.refreshToken = optionalText(object, "refreshToken");
  set.idToken = optionalText(object, "idToken");
  set.tokenType = required(object, "tokenType", json::value_t::string).get<std::string>();
  const double seconds = required(object, "expiresAt", json::value_t::number_float).get<double>();
  if (!std::isfinite(seconds)) throw TokenDecodingError("\"expiresAt\" is not a finite number");
  set.expiresAt = Date(std::chrono::duration<double>(seconds + referenceDateOffset));
  const json& generation = required(object, "generation", json::value_t::number_integer);
  // The parser keeps a positive integer as unsigned, and the conversion below does not check its
  // range: 9223372036854775808, one above INT64_MAX, would come out negative.
  if (generation.is_number_unsigned() && generation.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    throw TokenDecodingError("\"generation\" is out of range");
  }
  set.generation = generation.get<std::int64_t>();
  return set;
}

std::optional<JWTClaims> TokenSet::accessClaims() const { return JWTClaims::fromToken(accessToken); }

std::optional<std::string> TokenSet::subject() const {
  const auto claims = accessClaims();
  return claims ? claims->subject() : std::nullopt;
}

std::optional<std::string> TokenSet::organizationId() const { return textClaim(accessClaims(), "org_id"); }

std::optional<std::string> TokenSet::sessionId() const {
  // The access token's session id wins; the ID token is asked when the access token does not
  // decode or has none.
  if (auto own = textClaim(accessClaims(), "sid")) return own;
  if (!idToken) return std::nullopt;
  return textClaim(JWTClaims::fromToken(*idToken), "sid");
}

std::optional<Principal> TokenSet::principal() const {
  // Decoded once for both parts. Without a subject there is no principal, while a missing
  // organisation is kept as absent.
  const auto claims = accessClaims();
  if (!claims) return std::nullopt;
  auto subject = claims->subject();
  if (!subject) return std::nullopt;
  return Principal{std::move(*subject), textClaim(claims, "org_id")};
}

// The comparison is strict: with 60 seconds left and a minimum of 60 the set is no longer fresh.
bool TokenSet::isFresh(Date at, double minimumLifetime) const { return minimumLifetime < (expiresAt - at).count(); }

}  // namespace corvane::app::kit
