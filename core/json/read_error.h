#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace corvane::json {

// The reader's refusal: what was wrong and where reading stopped. Line and column count from 1
// and 0: the column is the number of bytes read on that line, so a fault in the first byte is at
// column 1 and one right after a line feed at column 0.
struct ReadError {
  std::string description;  // e.g. "missing field `seq`"
  std::size_t line = 1;
  std::size_t column = 0;

  // "{description} at line {line} column {column}"
  [[nodiscard]] std::string message() const;

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

}  // namespace corvane::json
