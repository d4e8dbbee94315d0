/*
 * Converts between JSON text and JSONValue by way of nlohmann::json. parse() builds the library's
 * tree under a depth limit and fromJson copies it case by case; dump() goes the other way through
 * toJson. The library's own exceptions are turned into JSONError at both ends. The readers of
 * single cases never convert: the text "3" has no numberValue.
 */
#include "app/kit/http/JSONValue.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace corvane::app::kit {

namespace {

using nlohmann::json;

// fromJson calls itself once for each level of nesting, so this bound keeps hostile or broken text
// from exhausting the stack.
constexpr int maximumDepth = 512;

// Reached only through a parse whose callback has already bounded the depth.
JSONValue fromJson(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return JSONValue::Null{};
    case json::value_t::boolean: return value.get<bool>();
    // A double holds integers exactly only up to 2^53: 9007199254740993 is read as
    // 9007199254740992.
    case json::value_t::number_integer: return static_cast<double>(value.get<std::int64_t>());
    case json::value_t::number_unsigned: return static_cast<double>(value.get<std::uint64_t>());
    case json::value_t::number_float: {
      const double number = value.get<double>();
      if (!std::isfinite(number)) throw JSONError("a number is out of range");
      return number;
    }
    case json::value_t::string: return value.get<std::string>();
    case json::value_t::array: {
      JSONValue::Array array;
      array.reserve(value.size());
      for (const auto& element : value) array.push_back(fromJson(element));
      return array;
    }
    case json::value_t::object: {
      JSONValue::Object object;
      for (const auto& [key, element] : value.items()) object.insert_or_assign(key, fromJson(element));
      return object;
    }
    // Neither kind comes out of JSON text as long as the parse callback keeps every element.
    case json::value_t::binary:
    case json::value_t::discarded: break;
  }
  throw JSONError("not a JSON value");
}

json toJson(const JSONValue& value) {
  struct Visitor {
    json operator()(const std::string& text) const { return text; }
    json operator()(double number) const {
      // The library would write such a number as null without a word, so it is refused here.
      if (!std::isfinite(number)) throw JSONError("a number that is not finite has no JSON form");
      // Integral values within the exact range of a double print without a fraction ("3", not "3.0").
      if (std::trunc(number) == number && std::fabs(number) <= 9007199254740992.0) {
        return static_cast<std::int64_t>(number);
      }
      return number;
    }
    json operator()(bool flag) const { return flag; }
    json operator()(const JSONValue::Object& object) const {
      // Starting from an explicit object makes an empty one print as "{}"; a default json value
      // would print as "null".
      json out = json::object();
      for (const auto& [key, element] : object) out[key] = toJson(element);
      return out;
    }
    json operator()(const JSONValue::Array& array) const {
      json out = json::array();
      for (const auto& element : array) out.push_back(toJson(element));
      return out;
    }
    json operator()(JSONValue::Null) const { return nullptr; }
  };
  return std::visit(Visitor{}, value.storage());
}

}  // namespace

JSONValue JSONValue::parse(std::string_view text) {
  const json::parser_callback_t bounded = [](int depth, json::parse_event_t, json&) {
    // JSONError is not a json::exception, so it passes the catch clause in parse() with this
    // message unchanged.
    if (depth > maximumDepth) throw JSONError("JSON nested too deeply");
    return true;
  };
  try {
    return fromJson(json::parse(text, bounded));
  } catch (const json::exception& e) {
    throw JSONError(e.what());
  }
}

std::optional<JSONValue> JSONValue::tryParse(std::string_view text) noexcept {
  try {
    return parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string JSONValue::dump() const {
  // Text that is not valid UTF-8 can be held in a JSONValue and is found out only here, when the
  // library writes it.
  try {
    return toJson(*this).dump();
  } catch (const json::exception& e) {
    throw JSONError(e.what());
  }
}

std::optional<std::string> JSONValue::stringValue() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const {
  if (const auto* number = std::get_if<double>(&value_)) return *number;
  return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const {
  if (const auto* flag = std::get_if<bool>(&value_)) return *flag;
  return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const {
  const auto* number = std::get_if<double>(&value_);
  // The range test comes before the cast because casting a double outside the integer's range is
  // undefined. 3.0 gives 3; 3.5, 9e15 and infinity give nothing.
  if (number == nullptr || std::trunc(*number) != *number || !(std::fabs(*number) < 9e15)) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

std::optional<std::string> stringMember(const JSONValue::Object& object, const std::string& key) {
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  return found->second.stringValue();
}

}  // namespace corvane::app::kit
