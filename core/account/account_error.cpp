/*
 * Turns an AccountError into text: message() puts a prefix on storage errors and otherwise relies
 * on reason(), and the stream operator prints the case name before message().
 */
#include "account/account_error.h"

#include <ostream>

namespace corvane::account {

std::string AccountError::reason() const {
  if (const auto* error = keys_error()) return error->message();
  if (const auto* error = crypto_error()) return error->message();
  return std::get<std::string>(detail_);
}

std::string AccountError::message() const {
  if (kind_ == Kind::Storage) return "storage: " + std::get<std::string>(detail_);
  return reason();
}

std::ostream& operator<<(std::ostream& out, const AccountError& error) {
  // Indexed by the numeric value of Kind, so the names must keep the order of that enum.
  static constexpr const char* kNames[] = {"Keys", "Crypto", "State", "Storage", "Refused", "Http"};
  out << kNames[static_cast<int>(error.kind())];
  if (error.kind() == AccountError::Kind::Http) out << '(' << error.status() << ')';
  return out << " \"" << error.message() << '"';
}

}  // namespace corvane::account
