/*
 * Translates errors between the account client's kinds and the application's. The two directions
 * are not inverses: a Crypto error sent out and brought back becomes State.
 */
#include "account/native_error.h"

namespace corvane::account {

using ffi_types::NativeError;

NativeError to_native(const AccountError& error) {
  switch (error.kind()) {
    case AccountError::Kind::Http: return {NativeError::Kind::Http, error.status(), error.reason()};
    case AccountError::Kind::Refused: return {NativeError::Kind::Refused, 0, error.reason()};
    case AccountError::Kind::State: return {NativeError::Kind::State, 0, error.reason()};
    case AccountError::Kind::Storage: return {NativeError::Kind::Storage, 0, error.reason()};
    // Both kinds leave the switch for the shared return below. With no default label, a compiler
    // can warn about a new kind that has no case.
    case AccountError::Kind::Keys:
    case AccountError::Kind::Crypto: break;
  }
  return {NativeError::Kind::Crypto, 0, error.reason()};
}

AccountError from_native(const NativeError& error) {
  switch (error.kind) {
    case NativeError::Kind::Http: return AccountError::http(error.status, error.reason);
    case NativeError::Kind::Refused: return AccountError::refused(error.reason);
    case NativeError::Kind::Storage: return AccountError::storage(error.reason);
    case NativeError::Kind::State:
    // Joins State here, so only the reason text survives and the original kind is lost.
    case NativeError::Kind::Crypto: break;
  }
  return AccountError::state(error.reason);
}

}  // namespace corvane::account
