#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::json {

// A JSON value kept as it was read, for answers the core passes on without reading them and for
// request bodies it builds. Integers keep their kind: a non-negative integer is unsigned, a
// negative one signed, anything with a fraction or exponent (or beyond 64 bits) a double.
// An object is ordered by key bytes, so writing it gives keys in ascending byte order whatever
// order they arrived in; a key that arrives twice keeps its later value.
class Value {
 public:
  using Array = std::vector<Value>;
  // std::less on std::string compares bytes as unsigned char: ascending byte order.
  using Object = std::map<std::string, Value, std::less<>>;

  enum class Kind { Null, Bool, Unsigned, Signed, Float, Text, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}             // NOLINT(google-explicit-constructor)
  Value(bool value) : data_(value) {}  // NOLINT(google-explicit-constructor)
  template <std::integral Integer>
  requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>) Value(Integer value)
      : data_(integer_data(value)) {}                           // NOLINT(google-explicit-constructor)
  Value(double value) : data_(value) {}                         // NOLINT(google-explicit-constructor)
  Value(std::string value) : data_(std::move(value)) {}         // NOLINT(google-explicit-constructor)
  Value(std::string_view value) : data_(std::string(value)) {}  // NOLINT(google-explicit-constructor)
  Value(const char* value) : data_(std::string(value)) {}       // NOLINT(google-explicit-constructor)
  Value(Array value) : data_(std::move(value)) {}               // NOLINT(google-explicit-constructor)
  Value(Object value) : data_(std::move(value)) {}              // NOLINT(google-explicit-constructor)

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::Null; }

  // Each accessor gives nullptr when the value is of another kind.
  [[nodiscard]] const bool* as_bool() const noexcept { return std::get_if<bool>(&data_); }
  [[nodiscard]] const std::uint64_t* as_unsigned() const noexcept { return std::get_if<std::uint64_t>(&data_); }
  [[nodiscard]] const std::int64_t* as_signed() const noexcept { return std::get_if<std::int64_t>(&data_); }
  [[nodiscard]] const double* as_float() const noexcept { return std::get_if<double>(&data_); }
  [[nodiscard]] const std::string* as_text() const noexcept { return std::get_if<std::string>(&data_); }
  [[nodiscard]] const Array* as_array() const noexcept { return std::get_if<Array>(&data_); }
  [[nodiscard]] Array* as_array() noexcept { return std::get_if<Array>(&data_); }
  [[nodiscard]] const Object* as_object() const noexcept { return std::get_if<Object>(&data_); }
  [[nodiscard]] Object* as_object() noexcept { return std::get_if<Object>(&data_); }

  // Calls `visitor` with the value as its C++ type: std::nullptr_t, bool, std::uint64_t,
  // std::int64_t, double, std::string, Array or Object.
  template <class Visitor>
  decltype(auto) visit(Visitor&& visitor) const {
    return std::visit(std::forward<Visitor>(visitor), data_);
  }

  // The member under `key` of an object, or nullptr (also when this is not an object).
  [[nodiscard]] const Value* find(std::string_view key) const;
  // The text member under `key` of an object, or nullptr when it is missing or not a text.
  [[nodiscard]] const std::string* find_text(std::string_view key) const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  // The order of the alternatives is the order of Kind.
  using Data = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

  // A non-negative signed integer is stored as unsigned, as the reader would read it.
  template <class Integer>
  static Data integer_data(Integer value) {
    if constexpr (std::is_signed_v<Integer>) {
      if (value < 0) return Data(std::in_place_type<std::int64_t>, value);
    }
    return Data(std::in_place_type<std::uint64_t>, static_cast<std::uint64_t>(value));
  }

  Data data_;
};

}  // namespace corvane::json
