// The whole-text rule on top of nlohmann-json's SAX parser. nlohmann keeps the last of repeated
// keys and does not bound nesting when it builds its own tree; here it only tokenises, and the
// readers apply the record rules, so neither of its defaults reaches a record.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "json/read.h"

namespace corvane::json {
namespace {

using Json = nlohmann::json;

// The text as the parser pulls it, piece by piece from its source, and how far it has got. The
// lexer reads one byte past a number before it reports the number (and then reads that byte again
// from its own buffer), so the place where a number ended is one byte before the furthest byte
// pulled, unless the lexer found the end of the text instead: it asked for a byte past the end.
// Lines are counted as pieces are left behind, so a place in the current piece (or at its end) can
// be given as a line and column without keeping earlier pieces.
class Progress {
 public:
  explicit Progress(TextSource& source) : source_(source) {}

  [[nodiscard]] const char& current() const noexcept { return *at_; }
  void advance() noexcept { ++at_; }

  // Whether the text has no byte left to read; takes the next piece when the current one is used up.
  bool at_end() {
    if (at_ != read_end_) return false;
    if (!ended_) take_next_piece();
    return at_ == read_end_;
  }

  [[nodiscard]] std::size_t pulled() const noexcept { return piece_offset_ + static_cast<std::size_t>(at_ - piece_); }
  [[nodiscard]] bool asked_past_end() const noexcept { return asked_past_end_; }
  // Every byte seen so far, the unread rest of the current piece included.
  [[nodiscard]] std::size_t seen() const noexcept {
    return piece_offset_ + static_cast<std::size_t>(piece_end_ - piece_);
  }
  // A fault found in the bytes themselves rather than by the parser: its text and place.
  [[nodiscard]] const std::optional<std::pair<std::string, std::size_t>>& byte_fault() const noexcept {
    return byte_fault_;
  }

  // The line (from 1) and column of `offset`, which lies in the current piece or at its end.
  [[nodiscard]] std::pair<std::size_t, std::size_t> place(std::size_t offset) const noexcept {
    offset = std::clamp(offset, piece_offset_, seen());
    std::size_t lines = lines_before_piece_;
    std::size_t line_start = line_start_before_piece_;
    for (const char* at = piece_; at != piece_ + (offset - piece_offset_); ++at) {
      if (*at != '\n') continue;
      ++lines;
      line_start = piece_offset_ + static_cast<std::size_t>(at - piece_) + 1;
    }
    return {1 + lines, offset - line_start};
  }

 private:
  void take_next_piece() {
    const std::string_view done(piece_, static_cast<std::size_t>(piece_end_ - piece_));
    lines_before_piece_ += static_cast<std::size_t>(std::count(done.begin(), done.end(), '\n'));
    if (const auto last = done.rfind('\n'); last != std::string_view::npos) {
      line_start_before_piece_ = piece_offset_ + last + 1;
    }
    piece_offset_ += static_cast<std::size_t>(piece_end_ - piece_);
    const std::string_view piece = source_.next();
    piece_ = at_ = piece.data();
    piece_end_ = read_end_ = piece.data() + piece.size();
    if (piece.empty()) {
      piece_ = at_ = piece_end_ = read_end_ = nullptr;
      ended_ = true;
      asked_past_end_ = true;
      return;
    }
    // nlohmann skips a byte order mark, which is not JSON whitespace, and ends the text at a NUL
    // byte, so that "{}\0x" would pass; no JSON text holds a raw NUL. Either ends the reading here,
    // before the parser sees the piece.
    if (piece_offset_ == 0 && piece.starts_with("\xEF\xBB\xBF")) {
      stop_at("unexpected byte order mark", 0);
    } else if (const auto nul = piece.find('\0'); nul != std::string_view::npos) {
      stop_at("unexpected NUL byte", piece_offset_ + nul);
    }
  }

  void stop_at(std::string description, std::size_t offset) {
    byte_fault_.emplace(std::move(description), offset);
    read_end_ = at_;
    ended_ = true;
  }

  TextSource& source_;
  const char* piece_ = nullptr;
  const char* piece_end_ = nullptr;
  const char* read_end_ = nullptr;  // the piece's end, or where a fault in its bytes stops reading
  const char* at_ = nullptr;
  std::size_t piece_offset_ = 0;
  std::size_t lines_before_piece_ = 0;
  std::size_t line_start_before_piece_ = 0;
  bool ended_ = false;
  bool asked_past_end_ = false;
  std::optional<std::pair<std::string, std::size_t>> byte_fault_;
};

// The parser's view of Progress as a byte iterator. The parser's input adapter compares it with
// the end iterator only when it wants the next byte, which is when the next piece is taken.
class PullingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  PullingIterator() = default;  // the end
  explicit PullingIterator(Progress* progress) : progress_(progress) {}

  reference operator*() const { return progress_->current(); }
  PullingIterator& operator++() {
    progress_->advance();
    return *this;
  }
  PullingIterator operator++(int) {
    PullingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const PullingIterator& a, const PullingIterator& b) {
    if (a.progress_ != nullptr && b.progress_ != nullptr) return a.progress_ == b.progress_;
    if (a.progress_ == nullptr && b.progress_ == nullptr) return true;
    return (a.progress_ != nullptr ? a.progress_ : b.progress_)->at_end();
  }

 private:
  Progress* progress_ = nullptr;
};

// nlohmann's text for a syntax error, without its exception prefix and position (we add our own)
// and without the "last read" excerpt of the input, which could repeat part of a secret.
std::string syntax_description(const nlohmann::detail::exception& error) {
  std::string text = error.what();
  if (const auto prefix_end = text.find("] ");
      text.starts_with("[json.exception.") && prefix_end != std::string::npos) {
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
  SaxHandler(const Progress& progress, ReadStack& stack) : progress_(progress), stack_(stack) {}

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
  [[nodiscard]] std::size_t pulled() const noexcept { return progress_.pulled(); }
  [[nodiscard]] std::size_t number_end() const noexcept {
    const std::size_t at = pulled();
    return progress_.asked_past_end() || at == 0 ? at : at - 1;
  }

  bool check(bool accepted, std::size_t offset) { return accepted || fail(stack_.refusal(), offset); }

  bool fail(std::string description, std::size_t offset) {
    // The lexer counts the end of the text as one more byte read: place() stops at the bytes seen.
    ReadError error;
    error.description = std::move(description);
    std::tie(error.line, error.column) = progress_.place(offset);
    error_ = std::move(error);
    return false;
  }

  const Progress& progress_;
  ReadStack& stack_;
  std::optional<ReadError> error_;
};

}  // namespace

ReadResult<void> parse_text(TextSource& source, Reader& root) {
  Progress progress(source);
  ReadStack stack(root);
  SaxHandler handler(progress, stack);
  const PullingIterator first(&progress);
  const PullingIterator last;
  const bool parsed = Json::sax_parse(first, last, &handler, nlohmann::json::input_format_t::json, /*strict=*/true,
                                      /*ignore_comments=*/false);
  // A fault in the bytes ended the text where it was found, whatever the parser made of that end.
  if (const auto& fault = progress.byte_fault()) return std::unexpected(handler.refuse_at(fault->first, fault->second));
  if (const auto& error = handler.error()) return std::unexpected(*error);
  // Not expected: the parser reports every fault through the handler.
  if (!parsed || !stack.finished()) return std::unexpected(handler.refuse_at("incomplete value", progress.seen()));
  return {};
}

ReadResult<void> parse_text(std::string_view text, Reader& root) {
  WholeText source(text);
  return parse_text(source, root);
}

ReadResult<Value> parse_json_value(std::string_view text) { return read<Value>(text); }

ReadResult<Value> parse_json_value(std::span<const std::uint8_t> bytes) { return read<Value>(as_text(bytes)); }

}  // namespace corvane::json
