#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "crypto/secret_bytes.h"
#include "json/events.h"
#include "json/value.h"

// Readers for the value forms that are not records: texts, integers, booleans, generic values,
// and the reader that skips an unknown key's value.
namespace corvane::json {

// How a refusal names what it found: "null", "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string". A string's content is never repeated: it may be a secret.
std::string describe(const Scalar& value);

// "invalid type: {found}, expected {expected}" and "invalid value: {found}, expected {expected}".
Step invalid_type(std::string_view found, std::string_view expected);
Step invalid_value(std::string_view found, std::string_view expected);

// A reader for a value that must be a scalar: an object or an array in its place is refused.
class ScalarReader : public Reader {
 public:
  explicit ScalarReader(std::string_view expected) : expected_(expected) {}

  Step begin_object() final { return invalid_type("map", expected_); }
  Step begin_array() final { return invalid_type("sequence", expected_); }

 protected:
  [[nodiscard]] Step refuse_type(const Scalar& value) const { return invalid_type(describe(value), expected_); }
  [[nodiscard]] std::string_view expected() const noexcept { return expected_; }

 private:
  std::string_view expected_;
};

class TextReader final : public ScalarReader {
 public:
  explicit TextReader(std::string& out) : ScalarReader("a string"), out_(out) {}
  Step scalar(Scalar& value) override;

 private:
  std::string& out_;
};

// A text that carries a secret (a private key's base64url): kept as SecretBytes, and the string
// it arrived in is zeroed.
class SecretTextReader final : public ScalarReader {
 public:
  explicit SecretTextReader(crypto::SecretBytes& out) : ScalarReader("a string"), out_(out) {}
  Step scalar(Scalar& value) override;

 private:
  crypto::SecretBytes& out_;
};

class BoolReader final : public ScalarReader {
 public:
  explicit BoolReader(bool& out) : ScalarReader("a boolean"), out_(out) {}
  Step scalar(Scalar& value) override;

 private:
  bool& out_;
};

template <class Int>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<Int, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<Int, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<Int, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<Int, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<Int, std::int64_t>) return "i64";
}

// An integer form: a JSON number without fraction or exponent inside Int's range. A number out of
// range is an invalid value; a number with a fraction or exponent, or beyond 64 bits, is an
// invalid type (it was never an integer).
template <class Int>
class IntegerReader final : public ScalarReader {
 public:
  explicit IntegerReader(Int& out) : ScalarReader(integer_name<Int>()), out_(out) {}

  Step scalar(Scalar& value) override {
    if (const auto* number = std::get_if<std::uint64_t>(&value)) {
      if (*number <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
        out_ = static_cast<Int>(*number);
        return Step::done();
      }
      return invalid_value(describe(value), expected());
    }
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      if constexpr (std::is_signed_v<Int>) {
        if (*number >= static_cast<std::int64_t>(std::numeric_limits<Int>::min())) {
          out_ = static_cast<Int>(*number);
          return Step::done();
        }
      }
      return invalid_value(describe(value), expected());
    }
    return refuse_type(value);
  }

 private:
  Int& out_;
};

// Any JSON value, kept whole. Nested containers are followed here, not by children: each is
// built on a stack and moved into its parent when it closes.
class ValueReader final : public Reader {
 public:
  explicit ValueReader(Value& out) : out_(out) {}

  Step scalar(Scalar& value) override;
  Step begin_object() override;
  Step begin_array() override;
  Step key(std::string& key) override;
  Step end_object() override;
  Step end_array() override;

 private:
  struct Open {
    Value container;
    std::string key;  // its key in the enclosing object
  };

  // Puts a finished value into the innermost open container, or makes it the result.
  Step add(Value value, std::string key);
  Step close();

  Value& out_;
  std::vector<Open> open_;  // innermost last
  std::string key_;         // the key of the next member of the innermost object
};

// Reads past one value of any form and keeps nothing.
class SkipReader final : public Reader {
 public:
  Step scalar(Scalar&) override { return depth_ == 0 ? Step::done() : Step::more(); }
  Step begin_object() override { return enter(); }
  Step begin_array() override { return enter(); }
  Step key(std::string&) override { return Step::more(); }
  Step end_object() override { return leave(); }
  Step end_array() override { return leave(); }

 private:
  Step enter() {
    ++depth_;
    return Step::more();
  }
  Step leave() {
    --depth_;
    return depth_ == 0 ? Step::done() : Step::more();
  }

  std::size_t depth_ = 0;
};

}  // namespace corvane::json
