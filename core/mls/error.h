#pragma once

#include <expected>
#include <string>

namespace corvane::mls {

// A failure of the MLS layer: a plain value whose text says plainly what failed. Rooms show it
// as "MLS: {text}".
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] const std::string& message() const noexcept { return text_; }
  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string text_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

}  // namespace corvane::mls
