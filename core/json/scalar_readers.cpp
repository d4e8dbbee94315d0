/*
 * Turns reading events into C++ values and builds the refusals for values of the wrong form. The
 * single-value readers check which alternative the Scalar holds, then store it and report done, or
 * refuse with the text from describe. ValueReader keeps a stack instead: a begin event pushes a
 * container together with its waiting key, and an end event pops it into its parent. It reports
 * done only once the finished value has no container around it.
 */
#include "json/scalar_readers.h"

#include <utility>

#include "json/write.h"

namespace corvane::json {
namespace {

// Consumes the scalar: a text is moved out, so the caller must not read it afterwards.
Value to_value(Scalar& scalar) {
  return std::visit(
      [](auto& v) -> Value {
        using T = std::decay_t<decltype(v)>;
        // Only the number goes on, not its spelling, so `1e2` is later written back as `100.0`.
        if constexpr (std::is_same_v<T, Float>) {
          return Value(v.value);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return Value(std::move(v));
        } else {
          return Value(v);
        }
      },
      scalar);
}

}  // namespace

std::string describe(const Scalar& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "boolean `true`" : "boolean `false`";
        } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
          return "integer `" + std::to_string(v) + "`";
        } else if constexpr (std::is_same_v<T, Float>) {
          // Prefers the spelling from the input, so `1e2` is reported as `1e2`; the double is
          // formatted only when no spelling was kept.
          return "floating point `" + (v.text.empty() ? float_text(v.value) : std::string(v.text)) + "`";
        } else {
          return "string";
        }
      },
      value);
}

Step invalid_type(std::string_view found, std::string_view expected) {
  return Step::refuse("invalid type: " + std::string(found) + ", expected " + std::string(expected));
}

Step invalid_value(std::string_view found, std::string_view expected) {
  return Step::refuse("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

Step TextReader::scalar(Scalar& value) {
  auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return refuse_type(value);
  out_ = std::move(*text);
  return Step::done();
}

Step SecretTextReader::scalar(Scalar& value) {
  auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return refuse_type(value);
  out_ = crypto::SecretBytes(crypto::as_bytes(*text));
  // Must follow the line above, which still reads these bytes. The capacity is used so that bytes
  // beyond the current length are zeroed too.
  crypto::wipe(text->data(), text->capacity());
  return Step::done();
}

Step BoolReader::scalar(Scalar& value) {
  const auto* flag = std::get_if<bool>(&value);
  if (flag == nullptr) return refuse_type(value);
  out_ = *flag;
  return Step::done();
}

// The key matters only when the parent is an object; an array ignores it.
Step ValueReader::add(Value value, std::string key) {
  if (open_.empty()) {
    out_ = std::move(value);
    return Step::done();
  }
  Value& parent = open_.back().container;
  if (Value::Object* object = parent.as_object()) {
    // A key given twice keeps its later value.
    object->insert_or_assign(std::move(key), std::move(value));
  } else if (Value::Array* array = parent.as_array()) {
    array->push_back(std::move(value));
  }
  return Step::more();
}

// Needs an open container. The entry is popped before add runs, so that add finds the parent, or
// an empty stack for the outermost container, and not the closed container itself.
Step ValueReader::close() {
  Open closed = std::move(open_.back());
  open_.pop_back();
  return add(std::move(closed.container), std::move(closed.key));
}

Step ValueReader::scalar(Scalar& value) { return add(to_value(value), std::move(key_)); }

Step ValueReader::begin_object() {
  // The key moves onto the stack because members inside will overwrite key_: in `{"a":{"x":1}}`,
  // "a" waits here while "x" is read.
  open_.push_back({Value::Object{}, std::move(key_)});
  return Step::more();
}

Step ValueReader::begin_array() {
  open_.push_back({Value::Array{}, std::move(key_)});
  return Step::more();
}

Step ValueReader::key(std::string& key) {
  key_ = std::move(key);
  return Step::more();
}

Step ValueReader::end_object() { return close(); }
Step ValueReader::end_array() { return close(); }

}  // namespace corvane::json
