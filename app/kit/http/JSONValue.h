#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::app::kit {

// A JSON text that could not be read as a JSONValue (or a value that cannot be written).
class JSONError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A free-form JSON value, for records whose shape is open (token claims, error details, upload
// fields). Numbers are doubles.
class JSONValue {
 public:
  using Object = std::map<std::string, JSONValue>;
  using Array = std::vector<JSONValue>;
  struct Null {
    bool operator==(const Null&) const = default;
  };
  // The cases in their order: string, number, bool, object, array, null.
  using Storage = std::variant<std::string, double, bool, Object, Array, Null>;

  // Each payload converts to its case, so values are written as literals: {{"aud", Array{"a", 1}}}.
  JSONValue() : value_(Null{}) {}
  JSONValue(std::string text) : value_(std::move(text)) {}
  JSONValue(const char* text) : value_(std::string(text)) {}
  JSONValue(double number) : value_(number) {}
  JSONValue(int number) : value_(static_cast<double>(number)) {}
  JSONValue(bool flag) : value_(flag) {}
  JSONValue(Object object) : value_(std::move(object)) {}
  JSONValue(Array array) : value_(std::move(array)) {}
  JSONValue(Null) : value_(Null{}) {}

  // Reads one JSON value making up the whole text (surrounding whitespace allowed). Throws
  // JSONError for anything else: malformed JSON, invalid UTF-8, a number out of the double range,
  // or nesting deeper than 512 levels.
  static JSONValue parse(std::string_view text);
  static std::optional<JSONValue> tryParse(std::string_view text) noexcept;

  // Compact JSON. Integral numbers up to 2^53 are written without a fraction.
  std::string dump() const;

  const Storage& storage() const noexcept { return value_; }
  bool isNull() const noexcept { return std::holds_alternative<Null>(value_); }

  std::optional<std::string> stringValue() const;
  std::optional<double> numberValue() const;
  std::optional<bool> boolValue() const;
  const Object* objectValue() const noexcept { return std::get_if<Object>(&value_); }
  const Array* arrayValue() const noexcept { return std::get_if<Array>(&value_); }
  // The number as an integer when it is integral and its magnitude is below 9e15.
  std::optional<std::int64_t> intValue() const;

  // Same case and equal payloads (numbers by floating-point equality, objects by key set).
  bool operator==(const JSONValue& other) const = default;

 private:
  Storage value_;
};

// The text member `key` of an object; nothing when it is missing or not text.
std::optional<std::string> stringMember(const JSONValue::Object& object, const std::string& key);

}  // namespace corvane::app::kit
