/*
 * Makes the chat client's errors and answers what callers ask about them. The factories read the
 * lost-connection mark or the refusal code from the text once, as the error is made; the later
 * predicates use those stored fields rather than parse the text again. transient() combines both
 * with the HTTP status that unavailable() preserves, and so decides whether a retry makes sense.
 */
#include "chat/error.h"

#include <ostream>
#include <type_traits>

namespace corvane::chat {
namespace {

std::string_view lost_connection_text(LostConnection reason) {
  switch (reason) {
    case LostConnection::Closed: return kClosed;
    case LostConnection::TimedOut: return kTimedOut;
    case LostConnection::Disconnected: return kDisconnected;
    case LostConnection::NotConnected: break;
  }
  return kNotConnected;
}

std::optional<LostConnection> lost_connection_of(std::string_view text) {
  for (const LostConnection reason : {LostConnection::Closed, LostConnection::TimedOut, LostConnection::Disconnected,
                                      LostConnection::NotConnected}) {
    // The whole text must match: "closed" counts as a loss, "closed early" does not.
    if (text == lost_connection_text(reason)) return reason;
  }
  return std::nullopt;
}

std::optional<std::string> refusal_code_of(std::string_view text) {
  static constexpr std::string_view kPrefix = "code:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = text.substr(kPrefix.size());
  // "code:stale-epoch try again" gives "stale-epoch". Without a space, find() returns npos and
  // substr() takes the whole rest, so "code:" alone gives an empty code, not none.
  return std::string(rest.substr(0, rest.find(' ')));
}

}  // namespace

Error Error::state(std::string message) {
  Error error(Kind::State, std::move(message));
  // Read back from detail_, because `message` has already been moved from.
  error.lost_ = lost_connection_of(std::get<std::string>(error.detail_));
  return error;
}

Error Error::lost(LostConnection reason) {
  Error error(Kind::State, std::string(lost_connection_text(reason)));
  // The same mark state() finds for this text, so lost(Closed) equals state("closed").
  error.lost_ = reason;
  return error;
}

Error Error::refused(std::string message) {
  Error error(Kind::Refused, std::move(message));
  error.code_ = refusal_code_of(std::get<std::string>(error.detail_));
  return error;
}

std::string Error::reason() const {
  return std::visit(
      [](const auto& detail) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(detail)>, std::string>) {
          return detail;
        } else {
          return detail.message();
        }
      },
      detail_);
}

std::string Error::message() const {
  if (kind_ == Kind::Storage) return "storage: " + reason();
  return reason();
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
  // Indexed by the numeric value of Kind, so the names must keep the order of its cases.
  static constexpr const char* kNames[] = {"Core", "Account", "Keys", "Crypto", "State", "Storage", "Refused"};
  return out << kNames[static_cast<int>(error.kind())] << " \"" << error.message() << '"';
}

std::optional<std::string> error_code(const Error& error) { return error.refusal_code(); }

bool lost_connection(const Error& error) { return error.lost_connection().has_value(); }

Error unavailable(std::string text, std::uint16_t status) {
  if (status >= 500 || status == 429) return Error(account::AccountError::http(status, std::move(text)));
  return state(std::move(text));
}

bool transient(const Error& error) {
  if (lost_connection(error)) return true;
  if (const auto* account = error.account_error(); account && account->kind() == account::AccountError::Kind::Http) {
    const std::uint16_t status = account->status();
    if (status == 0 || status == 429 || status >= 500) return true;
  }
  const std::optional<std::string> code = error_code(error);
  // An absent code compares unequal to both texts, so an uncoded refusal is not transient.
  return code == "stale-epoch" || code == "rate-limited";
}

}  // namespace corvane::chat
