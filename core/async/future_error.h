#pragma once

#include <optional>
#include <string>

namespace corvane::async {

// Why completing a root future gave no result of the operation's own.
class FutureError {
 public:
  enum class Kind {
    NoResult,  // "no result": cancelled before it finished, or completed already
    Failed,    // "operation failed: {}": a failure (an exception) escaped the operation
  };

  static FutureError no_result() { return FutureError(Kind::NoResult, {}, false); }
  // A failure with its own text (what() of a standard exception).
  static FutureError failed(std::string text) { return FutureError(Kind::Failed, std::move(text), true); }
  // A failure that carried no text.
  static FutureError failed_without_text() { return FutureError(Kind::Failed, {}, false); }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The failure's own text; absent for no_result and for a failure that carried none.
  [[nodiscard]] std::optional<std::string> text() const {
    return has_text_ ? std::optional<std::string>(text_) : std::nullopt;
  }
  // "no result", "operation failed: {text}" or "operation failed".
  [[nodiscard]] std::string message() const;

  friend bool operator==(const FutureError&, const FutureError&) = default;

 private:
  FutureError(Kind kind, std::string text, bool has_text) : kind_(kind), text_(std::move(text)), has_text_(has_text) {}

  Kind kind_;
  std::string text_;
  bool has_text_;
};

}  // namespace corvane::async
