#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::mls {

// What went wrong, for callers that answer failures differently: a peer's bad bytes are refused,
// a message of another epoch is put aside, misuse and internal faults are the program's own bugs.
enum class ErrorKind : uint8_t {
  Malformed,   // bytes that do not decode: a peer's message or a stored state
  Invalid,     // decodes, but breaks the protocol's rules (a bad signature, a forbidden proposal)
  WrongEpoch,  // a message of another epoch than the group's
  Misuse,      // the caller asked for what the group's state does not allow
  Host,        // a primitive or the host failed (HPKE, a key the host does not hold)
  Internal,    // a state this layer should never reach
};

// The failures a caller tells apart to answer in its own words. Every other failure is
// ErrorCode::Unspecified; its kind and text say enough.
enum class ErrorCode : uint8_t {
  Unspecified,
  NotCommit,                   // a commit was expected
  WrongGroup,                  // a message of another group
  WrongEpoch,                  // a message of another epoch
  ExternalCommitWithoutPath,   // a new member's commit carries no UpdatePath
  ExternalRemovesOtherClient,  // an external commit removes a leaf of another client
  MemberRemoved,               // the commit removes this member
};

// The kind a code always has.
constexpr ErrorKind kind_of(ErrorCode code) noexcept {
  switch (code) {
    case ErrorCode::WrongEpoch: return ErrorKind::WrongEpoch;
    // Merging or exporting from a commit that removes this member: the caller asks of an epoch
    // the member is not in.
    case ErrorCode::MemberRemoved: return ErrorKind::Misuse;
    case ErrorCode::NotCommit:
    case ErrorCode::WrongGroup:
    case ErrorCode::ExternalCommitWithoutPath:
    case ErrorCode::ExternalRemovesOtherClient:
    case ErrorCode::Unspecified: break;
  }
  return ErrorKind::Invalid;
}

// A failure of the MLS layer: a plain value whose text says plainly what failed, with a kind and,
// where a caller branches on it, a code. Rooms show it as "MLS: {text}".
class Error {
 public:
  Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Error(ErrorCode code, std::string text) : kind_(kind_of(code)), code_(code), text_(std::move(text)) {}

  [[nodiscard]] ErrorKind kind() const noexcept { return kind_; }
  [[nodiscard]] ErrorCode code() const noexcept { return code_; }
  [[nodiscard]] const std::string& message() const noexcept { return text_; }
  friend bool operator==(const Error&, const Error&) = default;

 private:
  ErrorKind kind_;
  ErrorCode code_ = ErrorCode::Unspecified;
  std::string text_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// A message or state that breaks the protocol's rules: most failures of this layer.
inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected(Error(ErrorKind::Invalid, std::move(text)));
}
inline std::unexpected<Error> fail(ErrorKind kind, std::string text) {
  return std::unexpected(Error(kind, std::move(text)));
}
inline std::unexpected<Error> fail(ErrorCode code, std::string text) {
  return std::unexpected(Error(code, std::move(text)));
}

// The same failure told with context in front ("malformed MLS message: unexpected end of data"),
// keeping its kind and code.
inline std::unexpected<Error> fail_within(std::string_view context, const Error& error) {
  std::string text(context);
  text += error.message();
  Error wrapped = error.code() == ErrorCode::Unspecified ? Error(error.kind(), std::move(text))
                                                         : Error(error.code(), std::move(text));
  return std::unexpected(std::move(wrapped));
}

}  // namespace corvane::mls
