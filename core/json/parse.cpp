// The whole-text rule on top of nlohmann-json's SAX parser. nlohmann keeps the last of repeated
// keys and does not bound nesting when it builds its own tree; here it only tokenises, and the
// readers apply the record rules, so neither of its defaults reaches a record.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "json/read.h"

namespace corvane::json {
namespace {

using Json = nlohmann::json;

// How far the parser has pulled the text. The lexer reads one byte past a number before it
// reports the number (and then reads that byte again from its own buffer), so the place where a
// number ended is one byte before the furthest byte pulled, unless the lexer found the end of the
// text instead: it asked for a byte past the end.
struct Progress {
  const char* begin = nullptr;
  const char* furthest = nullptr;
  bool asked_past_end = false;
};

// A byte iterator that records in Progress how far it has been advanced. The parser's input
// adapter compares it with the end iterator only when it wants the next byte.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, Progress* progress) : at_(at), progress_(progress) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    progress_->furthest = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
    const bool same = a.at_ == b.at_;
    Progress* progress = a.progress_ != nullptr ? a.progress_ : b.progress_;
    if (same && progress != nullptr) progress->asked_past_end = true;
    return same;
  }

 private:
  const char* at_ = nullptr;
  Progress* progress_ = nullptr;
};

// nlohmann's text for a syntax error, without its exception prefix and position (we add our own)
// and without the "last read" excerpt of the input, which could repeat part of a secret.
std::string syntax_description(const nlohmann::detail::exception& error) {
  std::string text = error.what();
  if (const auto prefix_end = text.find("] "); text.starts_with("[json.exception.") && prefix_end != std::string::npos) {
    text.erase(0, prefix_end + 2);
  }
  if (text.starts_with("parse error")) {
    if (const auto colon = text.find(": "); colon != std::string::npos) text.erase(0, colon + 2);
  }
  if (const auto excerpt = text.find("; last read: '"); excerpt != std::string::npos) {
    const auto expected = text.rfind("; expected ");
    const std::string tail = expected != std::string::npos && expected > excerpt ? text.substr(expected) : "";
    text.erase(excerpt);
    text += tail;
  }
  return text;
}

class SaxHandler {
 public:
  SaxHandler(std::string_view text, const Progress& progress, ReadStack& stack)
      : text_(text), progress_(progress), stack_(stack) {}

  bool null() {
    Scalar value = nullptr;
    return check(stack_.scalar(value), pulled());
  }
  bool boolean(bool flag) {
    Scalar value = flag;
    return check(stack_.scalar(value), pulled());
  }
  bool number_integer(Json::number_integer_t number) {
    // Only "-0" arrives here without a minus sign in its value; it reads as 0.
    Scalar value = number < 0 ? Scalar(number) : Scalar(static_cast<std::uint64_t>(number));
    return check(stack_.scalar(value), number_end());
  }
  bool number_unsigned(Json::number_unsigned_t number) {
    Scalar value = number;
    return check(stack_.scalar(value), number_end());
  }
  bool number_float(Json::number_float_t number, const Json::string_t& spelling) {
    Scalar value = Float{number, spelling};
    return check(stack_.scalar(value), number_end());
  }
  bool string(Json::string_t& text) {
    Scalar value = std::move(text);
    return check(stack_.scalar(value), pulled());
  }
  bool binary(Json::binary_t&) { return fail("unexpected binary value", pulled()); }  // not in JSON text
  bool start_object(std::size_t) { return check(stack_.begin_object(), pulled()); }
  bool key(Json::string_t& key) { return check(stack_.key(key), pulled()); }
  bool end_object() { return check(stack_.end_object(), pulled()); }
  bool start_array(std::size_t) { return check(stack_.begin_array(), pulled()); }
  bool end_array() { return check(stack_.end_array(), pulled()); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    // Once the root value is complete, the only fault left is something after it.
    return fail(stack_.finished() ? "trailing characters" : syntax_description(error), position);
  }

  // Refuses the text at the byte at `offset`, for faults found outside the parser.
  ReadError refuse_at(std::string description, std::size_t offset) {
    fail(std::move(description), offset + 1);
    return *error_;
  }

  [[nodiscard]] const std::optional<ReadError>& error() const noexcept { return error_; }

 private:
  [[nodiscard]] std::size_t pulled() const noexcept {
    return static_cast<std::size_t>(progress_.furthest - progress_.begin);
  }
  [[nodiscard]] std::size_t number_end() const noexcept {
    const std::size_t at = pulled();
    return progress_.asked_past_end || at == 0 ? at : at - 1;
  }

  bool check(bool accepted, std::size_t offset) { return accepted || fail(stack_.refusal(), offset); }

  bool fail(std::string description, std::size_t offset) {
    // The lexer counts the end of the text as one more byte read.
    offset = std::min(offset, text_.size());
    const std::string_view before = text_.substr(0, offset);
    const std::size_t line_start = before.rfind('\n');
    ReadError error;
    error.description = std::move(description);
    error.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    error.column = line_start == std::string_view::npos ? offset : offset - line_start - 1;
    error_ = std::move(error);
    return false;
  }

  std::string_view text_;
  const Progress& progress_;
  ReadStack& stack_;
  std::optional<ReadError> error_;
};

}  // namespace

ReadResult<void> parse_text(std::string_view text, Reader& root) {
  Progress progress{text.data(), text.data(), false};
  ReadStack stack(root);
  SaxHandler handler(text, progress, stack);

  // nlohmann skips a byte order mark, which is not JSON whitespace, and ends the text at a NUL
  // byte, so that "{}\0x" would pass; no JSON text holds a raw NUL.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(handler.refuse_at("unexpected byte order mark", 0));
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(handler.refuse_at("unexpected NUL byte", nul));
  }

  const CountingIterator first(text.data(), &progress);
  const CountingIterator last(text.data() + text.size(), nullptr);
  const bool parsed = Json::sax_parse(first, last, &handler, nlohmann::json::input_format_t::json, /*strict=*/true,
                                      /*ignore_comments=*/false);
  if (const auto& error = handler.error()) return std::unexpected(*error);
  // Not expected: the parser reports every fault through the handler.
  if (!parsed || !stack.finished()) return std::unexpected(handler.refuse_at("incomplete value", text.size()));
  return {};
}

ReadResult<Value> parse_json_value(std::string_view text) { return read<Value>(text); }

ReadResult<Value> parse_json_value(std::span<const std::uint8_t> bytes) { return read<Value>(as_text(bytes)); }

}  // namespace corvane::json
