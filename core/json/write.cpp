/*
 * Turns numbers, texts and generic values into compact JSON by appending to the writer's one
 * buffer. Writer::value picks a branch by kind and calls itself for elements and members, so the
 * text grows depth first and nothing already written is revised. Numbers pass through
 * std::to_chars, which ignores the locale.
 */
#include "json/write.h"

#include <array>
#include <charconv>
#include <cmath>

namespace corvane::json {
namespace {

template <class Buffer, class Number>
void append_number(Buffer& out, Number value) {
  // The longest 64-bit integer takes 20 characters, so the conversion fits.
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

}  // namespace

std::string float_text(double value) {
  if (!std::isfinite(value)) return "null";
  std::array<char, 32> buffer{};
  // Without a format, to_chars gives the shortest text that reads back as the same double.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), result.ptr);
  // 1.0 converts to `1`, which would read back as an integer; 1e+300 already has its `e`.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

void Writer::number(std::uint64_t value) { append_number(out_, value); }

void Writer::number(std::int64_t value) { append_number(out_, value); }

void Writer::number(double value) {
  const std::string text = float_text(value);
  out_.append(text.data(), text.size());
}

void Writer::text(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_.push_back('"');
  for (const char c : value) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the `< 0x20`
    // test.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\t': out_ += "\\t"; break;
      case '\n': out_ += "\\n"; break;
      case '\f': out_ += "\\f"; break;
      case '\r': out_ += "\\r"; break;
      default:
        if (byte < 0x20) {
          out_ += "\\u00";
          out_.push_back(kHex[byte >> 4]);
          out_.push_back(kHex[byte & 0x0f]);
        } else {
          out_.push_back(c);
        }
    }
  }
  out_.push_back('"');
}

void Writer::value(const Value& value) {
  value.visit([this](const auto& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
      null();
    } else if constexpr (std::is_same_v<T, bool>) {
      boolean(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
      text(v);
    } else if constexpr (std::is_same_v<T, Value::Array>) {
      raw('[');
      bool first = true;
      for (const Value& element : v) {
        if (!first) raw(',');
        first = false;
        // `this->` is needed because the parameter `value` hides the method.
        this->value(element);
      }
      raw(']');
    } else if constexpr (std::is_same_v<T, Value::Object>) {
      raw('{');
      bool first = true;
      for (const auto& [key, member] : v) {
        if (!first) raw(',');
        first = false;
        text(key);
        raw(':');
        this->value(member);
      }
      raw('}');
    } else {
      number(v);
    }
  });
}

}  // namespace corvane::json
