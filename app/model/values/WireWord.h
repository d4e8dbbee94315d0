#pragma once
// A word from the wire that names one of a few choices, read once into a value. A word this client
// does not know becomes `other` and keeps its text, so a record read and written again carries it
// unchanged.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::app::model {

// `Words` holds an unscoped `enum Value` whose last member is `other`, and `spellings`, the text of
// every value before `other` in order. Its names are reachable through the word: `MessageKind::edit`.
template <class Words>
class WireWord : public Words {
 public:
  using Value = typename Words::Value;

  // `other` with an empty text, as a record whose word was never set.
  WireWord() = default;
  // A known value (`MessageKind kind = MessageKind::edit`); `other` here has an empty text.
  WireWord(Value known) noexcept : value_(known) {}  // NOLINT(google-explicit-constructor)

  // The only way from text: a known spelling becomes its value, anything else `other` with the text.
  static WireWord fromText(std::string_view text) {
    for (std::size_t index = 0; index < Words::spellings.size(); ++index) {
      if (Words::spellings[index] == text) return WireWord(static_cast<Value>(index));
    }
    WireWord unknown;
    unknown.otherText_ = std::string(text);
    return unknown;
  }

  Value value() const noexcept { return value_; }
  // The text to write: the known spelling, or the unknown text exactly as it was read.
  std::string_view text() const noexcept {
    return value_ == Words::other ? std::string_view(otherText_) : Words::spellings[value_];
  }

  bool operator==(const WireWord& that) const noexcept {
    return value_ == that.value_ && otherText_ == that.otherText_;
  }
  bool operator==(Value known) const noexcept { return value_ == known; }

 private:
  Value value_ = Words::other;
  std::string otherText_{};
};

}  // namespace corvane::app::model
