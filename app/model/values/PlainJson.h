#pragma once
// Internal: a scanner of the plainest JSON, for readers that take the shape most of their records
// have without the general parser: records whose values are texts of printable ASCII without
// escapes, true, false, null, or integers of up to 19 digits without a sign, with JSON's whitespace.
// Whatever it accepts is valid JSON the parser reads alike (such an integer is always the parser's
// unsigned integer); on anything else it answers false, and the reader leaves the text to the parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane::app::model::plain {

struct Value {
  enum class Kind : std::uint8_t { null, text, flag, count };
  Kind kind = Kind::null;
  std::string_view text{};
  bool flag = false;
  std::uint64_t count = 0;
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // Steps over `c` when it comes next.
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Whitespace, then the end of the text.
  bool finished() {
    skipSpace();
    return at_ == text_.size();
  }

  // One record, `member(name, value)` told of each member in order.
  template <class Member>
  bool record(Member member) {
    skipSpace();
    if (!take('{')) return false;
    skipSpace();
    if (take('}')) return true;
    for (;;) {
      std::string_view name;
      if (!text(name)) return false;
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      Value v;
      if (!value(v)) return false;
      member(name, v);
      skipSpace();
      if (take('}')) return true;
      if (!take(',')) return false;
      skipSpace();
    }
  }

 private:
  bool text(std::string_view& out) {
    if (!take('"')) return false;
    const std::size_t first = at_;
    for (; at_ < text_.size(); ++at_) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        out = text_.substr(first, at_++ - first);
        return true;
      }
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    return false;
  }
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }
  bool count(std::uint64_t& out) {
    constexpr std::size_t kMostDigits = 19;  // below 2^64 whatever the digits
    const std::size_t first = at_;
    out = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      out = out * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
      ++at_;
    }
    const std::size_t digits = at_ - first;
    if (digits == 0 || digits > kMostDigits || (digits > 1 && text_[first] == '0')) return false;
    // A fraction or an exponent makes another kind of number.
    return at_ == text_.size() || (text_[at_] != '.' && text_[at_] != 'e' && text_[at_] != 'E');
  }
  bool value(Value& out) {
    if (at_ < text_.size() && text_[at_] == '"') {
      out.kind = Value::Kind::text;
      return text(out.text);
    }
    if (word("true")) {
      out.kind = Value::Kind::flag;
      out.flag = true;
      return true;
    }
    if (word("false")) {
      out.kind = Value::Kind::flag;
      out.flag = false;
      return true;
    }
    if (word("null")) {
      out.kind = Value::Kind::null;
      return true;
    }
    out.kind = Value::Kind::count;
    return count(out.count);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace corvane::app::model::plain
