#include "chat/error.h"

#include <ostream>
#include <type_traits>

namespace corvane::chat {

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
  static constexpr const char* kNames[] = {"Core", "Account", "Keys", "Crypto", "State", "Storage", "Refused"};
  return out << kNames[static_cast<int>(error.kind())] << " \"" << error.message() << '"';
}

std::optional<std::string> error_code(const Error& error) {
  static constexpr std::string_view kPrefix = "code:";
  if (error.kind() != Error::Kind::Refused) return std::nullopt;
  const std::string message = error.message();
  if (!message.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = std::string_view(message).substr(kPrefix.size());
  return std::string(rest.substr(0, rest.find(' ')));
}

bool lost_connection(const Error& error) {
  if (error.kind() != Error::Kind::State) return false;
  const std::string message = error.message();
  return message == kClosed || message == kTimedOut || message == kDisconnected || message == kNotConnected;
}

bool transient(const Error& error) {
  if (lost_connection(error)) return true;
  if (const auto* account = error.account_error(); account && account->kind() == account::AccountError::Kind::Http) {
    const std::uint16_t status = account->status();
    if (status == 0 || status == 429 || status >= 500) return true;
  }
  const std::optional<std::string> code = error_code(error);
  return code == "stale-epoch" || code == "rate-limited";
}

}  // namespace corvane::chat
