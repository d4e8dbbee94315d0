#pragma once

#include <string_view>

namespace corvane::json {

// A JSON text handed to the reader in pieces, so that a text can be refused before the rest of it
// has been made (inflated, for one). The first piece holds at least the text's first three bytes
// (or the whole text), so that a byte order mark is seen at once.
class TextSource {
 public:
  TextSource() = default;
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;
  virtual ~TextSource() = default;

  // The next piece, valid until the following call; an empty piece ends the text.
  virtual std::string_view next() = 0;
};

// A text that is already whole: one piece.
class WholeText final : public TextSource {
 public:
  explicit WholeText(std::string_view text) : text_(text) {}
  std::string_view next() override {
    const std::string_view piece = text_;
    text_ = {};
    return piece;
  }

 private:
  std::string_view text_;
};

}  // namespace corvane::json
