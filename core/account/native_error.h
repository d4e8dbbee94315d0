#pragma once

#include "account/account_error.h"
#include "ffi_types/values.h"

// The account client's errors as the application receives them, and the host's errors as the
// account client sees them.
namespace corvane::account {

// Http keeps its status and reason; Refused, State and Storage keep their case (Storage without
// the "storage: " prefix); Keys and Crypto become crypto with the wrapped error's text.
ffi_types::NativeError to_native(const AccountError& error);

// Http, Refused and Storage keep their case; State and Crypto become State with the reason.
AccountError from_native(const ffi_types::NativeError& error);

}  // namespace corvane::account
