#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/read.h"
#include "json/record.h"

// Turning a service answer (status and body) into its record or a failure.
namespace corvane::json {

// The body of a failed request.
struct ErrorBody {
  std::optional<std::string> message;  // the sentence to show; preferred
  std::optional<std::string> error;    // the service's error text, used without a "message"

  static constexpr auto json_record() {
    return record("ErrorBody", field("message", &ErrorBody::message), field("error", &ErrorBody::error));
  }
  friend bool operator==(const ErrorBody&, const ErrorBody&) = default;
};

// A failed answer: an HTTP failure (the status as received and a reason to show) or a state
// failure (a successful answer that did not read).
class AnswerError {
 public:
  enum class Kind { Http, State };

  static AnswerError http(std::uint16_t status, std::string reason) {
    return AnswerError(Kind::Http, status, std::move(reason));
  }
  static AnswerError state(std::string reason) { return AnswerError(Kind::State, 0, std::move(reason)); }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The HTTP status; 0 for a state failure.
  [[nodiscard]] std::uint16_t status() const noexcept { return status_; }
  // The display text: the reason alone, for both kinds.
  [[nodiscard]] const std::string& message() const noexcept { return reason_; }

  friend bool operator==(const AnswerError&, const AnswerError&) = default;

 private:
  AnswerError(Kind kind, std::uint16_t status, std::string reason)
      : kind_(kind), status_(status), reason_(std::move(reason)) {}

  Kind kind_;
  std::uint16_t status_;
  std::string reason_;
};

template <class T>
using AnswerResult = std::expected<T, AnswerError>;

// 200 to 299 inclusive.
constexpr bool is_success(std::uint16_t status) noexcept { return status >= 200 && status <= 299; }

// The state failure "unexpected answer: {}" with the reader's refusal.
AnswerError unexpected_answer(const ReadError& refusal);

// The body of a successful answer read as T under the whole-text rule, or the state failure
// "unexpected answer: {}".
template <class T>
AnswerResult<T> parse_answer(std::string_view body) {
  auto record = read<T>(body);
  if (!record) return std::unexpected(unexpected_answer(record.error()));
  return std::move(*record);
}

// The HTTP failure of an answer whose status is not a success: the body's "message" when present
// (even empty), else its "error", else "request failed ({status})", also when the body is not a
// readable ErrorBody.
AnswerError answer_failure(std::uint16_t status, std::string_view body);

// The answer rule: a success status gives parse_answer of the body, any other status
// answer_failure.
template <class T>
AnswerResult<T> read_answer(std::uint16_t status, std::string_view body) {
  if (!is_success(status)) return std::unexpected(answer_failure(status, body));
  return parse_answer<T>(body);
}

// The answer rule for an answer whose content is not used: a successful body must still be one
// JSON value (then dropped), so an empty or malformed body fails with "unexpected answer: {}".
AnswerResult<void> read_empty_answer(std::uint16_t status, std::string_view body);

template <class T>
AnswerResult<T> parse_answer(std::span<const std::uint8_t> body) {
  return parse_answer<T>(as_text(body));
}
template <class T>
AnswerResult<T> read_answer(std::uint16_t status, std::span<const std::uint8_t> body) {
  return read_answer<T>(status, as_text(body));
}

}  // namespace corvane::json
