#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// Failures of the core boundary itself, as the application reports them: a broken buffer, an
// unexpected status from a call, a stale handle, or an unexpected failure inside the core.
namespace corvane::app::bridge {

class BoundaryError final : public std::exception {
 public:
  enum class Kind {
    corePanic,
    bufferOverflow,
    incompleteData,
    unexpectedOptionalTag,
    unexpectedEnumCase,
    unexpectedNullPointer,
    unexpectedCallStatusCode,
    unexpectedCallError,
    unexpectedStaleHandle,
  };

  // The text of a status-2 failure whose buffer carried none.
  static constexpr std::string_view kPanicWithoutMessage = "The chat core failed unexpectedly without saying why";

  [[nodiscard]] static BoundaryError corePanic(std::string text) { return {Kind::corePanic, std::move(text)}; }
  [[nodiscard]] static BoundaryError bufferOverflow();
  [[nodiscard]] static BoundaryError incompleteData();
  [[nodiscard]] static BoundaryError unexpectedOptionalTag();
  [[nodiscard]] static BoundaryError unexpectedEnumCase();
  [[nodiscard]] static BoundaryError unexpectedNullPointer();
  [[nodiscard]] static BoundaryError unexpectedCallStatusCode();
  [[nodiscard]] static BoundaryError unexpectedCallError();
  [[nodiscard]] static BoundaryError unexpectedStaleHandle();

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& description() const noexcept { return description_; }
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const BoundaryError& a, const BoundaryError& b) noexcept {
    return a.kind_ == b.kind_ && a.description_ == b.description_;
  }

 private:
  BoundaryError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

  Kind kind_;
  std::string description_;
};

// A string, byte string, sequence or whole argument buffer too large to cross the boundary: every
// count there is a signed 32-bit integer, so 2^31 bytes or elements and more are refused before
// anything is cloned, copied or handed to the core.
class ValueTooLargeError final : public std::length_error {
 public:
  enum class Subject { string, bytes, sequence, buffer };

  ValueTooLargeError(Subject subject, std::uint64_t count);

  [[nodiscard]] Subject subject() const noexcept { return subject_; }
  [[nodiscard]] std::uint64_t count() const noexcept { return count_; }
  [[nodiscard]] std::string userMessage() const { return std::length_error::what(); }

 private:
  Subject subject_;
  std::uint64_t count_;
};

// The largest count a string, byte string, sequence or buffer may carry across the boundary.
inline constexpr std::uint64_t kMaxBoundaryCount = 2147483647;

// Throws ValueTooLargeError when count is above kMaxBoundaryCount.
void checkBoundaryCount(ValueTooLargeError::Subject subject, std::uint64_t count);

// A string argument that is not valid UTF-8. The core takes every string it is handed as UTF-8
// without checking it again, so the application refuses such text before anything is cloned,
// copied or handed over.
class InvalidTextError final : public std::invalid_argument {
 public:
  // `offset` is where the first byte that breaks the encoding starts.
  explicit InvalidTextError(std::size_t offset);

  [[nodiscard]] std::size_t offset() const noexcept { return offset_; }
  [[nodiscard]] std::string userMessage() const { return std::invalid_argument::what(); }

 private:
  std::size_t offset_;
};

// Where the first byte that breaks UTF-8 in `text` starts, or nothing when it is well-formed
// (no overlong forms, no surrogates, nothing past U+10FFFF, no sequence cut short).
std::optional<std::size_t> firstMalformedUTF8(std::string_view text) noexcept;

// Throws InvalidTextError unless `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF, no sequence cut short).
void checkBoundaryText(std::string_view text);

}  // namespace corvane::app::bridge
