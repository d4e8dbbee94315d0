/*
 * Cuts the middle part out of a token, decodes it and keeps its JSON object in `raw`, from which
 * the claims are read on demand. A claim that is missing and one of the wrong type look the same
 * to the caller: both are absent.
 */
#include "app/kit/http/JWTClaims.h"

#include "app/kit/http/Base64URL.h"

namespace corvane::app::kit {

std::optional<JWTClaims> JWTClaims::fromToken(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  // For "a.b.c" the dots are at 1 and 3, so this takes one character from position 2.
  const auto payload = Base64URL::decode(token.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  // A view into `payload`, which has to live until the parse is done.
  const std::string_view text(reinterpret_cast<const char*>(payload->data()), payload->size());
  auto value = JSONValue::tryParse(text);
  if (!value || value->objectValue() == nullptr) return std::nullopt;
  return JWTClaims{*value->objectValue()};
}

const JSONValue* JWTClaims::operator[](const std::string& name) const {
  const auto found = raw.find(name);
  // The pointer leads into `raw` and holds only as long as that entry does.
  return found == raw.end() ? nullptr : &found->second;
}

std::optional<std::string> JWTClaims::text(const std::string& name) const {
  const JSONValue* value = (*this)[name];
  return value != nullptr ? value->stringValue() : std::nullopt;
}

std::optional<Date> JWTClaims::date(const std::string& name) const {
  const JSONValue* value = (*this)[name];
  // Fractions are kept, while a date written as text is absent.
  const auto seconds = value != nullptr ? value->numberValue() : std::nullopt;
  if (!seconds) return std::nullopt;
  return Date(std::chrono::duration<double>(*seconds));
}

std::vector<std::string> JWTClaims::audiences() const {
  const JSONValue* value = (*this)["aud"];
  if (value == nullptr) return {};
  if (auto single = value->stringValue()) return {*single};
  std::vector<std::string> audiences;
  if (const auto* array = value->arrayValue()) {
    for (const auto& element : *array) {
      // Elements that are not text are passed over: ["a", 7, "b"] gives "a" and "b".
      if (auto text = element.stringValue()) audiences.push_back(*text);
    }
  }
  return audiences;
}

}  // namespace corvane::app::kit
