#pragma once

#include <string>

#include "account/account_error.h"
#include "account/response.h"
#include "account/transport.h"
#include "async/task.h"
#include "json/value.h"

// Sending a request to the chat service. The answer comes back unchanged, whatever its status:
// the caller reads it with transport::ok_empty or parse_answer.
namespace corvane::account {

// The request body for a JSON value: its compact text, object members in ascending byte order of
// their keys, texts escaped as the writer escapes them. The value is consumed.
[[nodiscard]] std::string post(json::Value value);

// GET `path` without a body. The task keeps no reference to its arguments but relies on the
// transport as Transport::fetch does.
[[nodiscard]] async::Task<Result<Response>> get(Transport& transport, std::string path);

// `method` on `path` with post(value) as the body. The value is written and released before the
// request is made.
[[nodiscard]] async::Task<Result<Response>> send_json(Transport& transport, std::string method, std::string path,
                                                      json::Value value);

}  // namespace corvane::account
