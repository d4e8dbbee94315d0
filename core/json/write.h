#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "crypto/secret_bytes.h"
#include "json/record.h"
#include "json/value.h"

// Compact JSON text: no whitespace anywhere; records with their keys in declared order; generic
// objects and maps with their keys in ascending byte order; texts with only the fixed escapes;
// integers in plain decimal; doubles in the shortest form that reads back as the same double.
namespace corvane::json {

// The shortest decimal spelling of a finite double that reads back as the same double, always
// with a fraction or an exponent so that it reads back as a double, not an integer: 1.0, 0.1,
// 1e+300. A non-finite double has no JSON form and gives "null".
std::string float_text(double value);

// Builds one text in one buffer that starts with room for 128 bytes. The buffer is zeroed
// whenever it grows or is released, so a record that carries a secret leaves no copy behind.
class Writer {
 public:
  Writer() { out_.reserve(128); }

  void raw(char c) { out_.push_back(c); }
  void null() { out_ += "null"; }
  void boolean(bool value) { out_ += value ? "true" : "false"; }
  void number(std::uint64_t value);
  void number(std::int64_t value);
  void number(double value);
  // Between quotes; escaped are only the quote, the backslash and the bytes below 0x20
  // (\b \t \n \f \r, the others as \u00xx); every other byte, "/" and UTF-8 included, is copied.
  void text(std::string_view value);
  void value(const Value& value);

  [[nodiscard]] std::string take() && { return {out_.begin(), out_.end()}; }
  // For a text that holds a secret.
  [[nodiscard]] crypto::SecretBytes take_secret() && {
    return crypto::SecretBytes(crypto::as_bytes({out_.data(), out_.size()}));
  }

 private:
  std::basic_string<char, std::char_traits<char>, crypto::WipingAllocator<char>> out_;
};

template <class T>
void write(Writer& writer, const T& value);

template <class T>
inline constexpr bool kIsWritableMap = false;
template <class T, class Compare, class Allocator>
inline constexpr bool kIsWritableMap<std::map<std::string, T, Compare, Allocator>> = true;

template <class Owner, class Member>
void write_field(Writer& writer, const Owner& owner, const Field<Owner, Member>& field, bool& first) {
  const Member& member = owner.*field.member;
  if constexpr (kIsOptional<Member>) {
    if (field.rule == FieldRule::OmitWhenAbsent && !member.has_value()) return;
  }
  if (!first) writer.raw(',');
  first = false;
  writer.text(field.key);
  writer.raw(':');
  write(writer, member);
}

template <class T>
void write(Writer& writer, const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    writer.text(value);
  } else if constexpr (std::is_same_v<T, crypto::SecretBytes>) {
    writer.text({reinterpret_cast<const char*>(value.data()), value.size()});
  } else if constexpr (std::is_same_v<T, bool>) {
    writer.boolean(value);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    writer.number(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    writer.number(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_same_v<T, double>) {
    writer.number(value);
  } else if constexpr (std::is_same_v<T, Value>) {
    writer.value(value);
  } else if constexpr (kIsOptional<T>) {
    if (value.has_value()) {
      write(writer, *value);
    } else {
      writer.null();
    }
  } else if constexpr (kIsVector<T>) {
    writer.raw('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first) writer.raw(',');
      first = false;
      write(writer, element);
    }
    writer.raw(']');
  } else if constexpr (kIsWritableMap<T>) {
    writer.raw('{');
    bool first = true;
    for (const auto& [key, element] : value) {
      if (!first) writer.raw(',');
      first = false;
      writer.text(key);
      writer.raw(':');
      write(writer, element);
    }
    writer.raw('}');
  } else {
    static_assert(Record<T>, "this type has no JSON form: declare json_record() for it");
    static constexpr auto kInfo = T::json_record();
    writer.raw('{');
    bool first = true;
    std::apply([&](const auto&... field) { (write_field(writer, value, field, first), ...); }, kInfo.fields);
    writer.raw('}');
  }
}

// The compact JSON text of a record, list, map, scalar or generic value.
template <class T>
std::string to_json(const T& value) {
  Writer writer;
  write(writer, value);
  return std::move(writer).take();
}

// The compact JSON text of a record that carries a secret, as secret bytes.
template <class T>
crypto::SecretBytes to_json_secret(const T& value) {
  Writer writer;
  write(writer, value);
  return std::move(writer).take_secret();
}

// The value text of a generic JSON value.
inline std::string json_text(const Value& value) { return to_json(value); }

}  // namespace corvane::json
