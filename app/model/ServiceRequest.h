#pragma once
// A feature object's request to the service's application endpoints, within the session scope that
// began its operation. The path is `pattern` with `ids` put in as single segments (an id that would
// leave its segment fails before anything is sent), the body goes as compact JSON, and a status
// from 200 to 299 answers the body's bytes. Any other status is a refusal with the service's status,
// its "code" and the sentence of RefusalText.h.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/async/Task.h"
#include "app/kit/http/JSONValue.h"
#include "app/kit/service/ChatTransport.h"
#include "app/model/Failure.h"
#include "app/model/SessionScope.h"
#include "app/model/values/DecodeError.h"

namespace corvane::app::model {

// Without a transport (no session open) the answer is Failure::notOpen().
async::Task<Outcome<kit::Bytes>> serviceRequest(std::shared_ptr<const SessionScope> scope,
                                                std::shared_ptr<kit::ChatTransport> transport, std::string method,
                                                std::string pattern, std::vector<std::string> ids,
                                                std::optional<kit::JSONValue> body = std::nullopt);

// The older request of AppModel::apiRequest, for callers that catch: `path` as given, the body and
// the success statuses as above. Any other status throws NativeError refused with RefusalText.h's
// sentence; without a transport NativeError state "Not open"; the transport's own failures are
// thrown unchanged.
async::Task<kit::Bytes> jsonRequest(std::shared_ptr<kit::ChatTransport> transport, std::string method,
                                    std::string path, std::optional<kit::JSONValue> body = std::nullopt);

std::string_view answerText(const kit::Bytes& body);

// An answer that could not be read, with the sentence the kit gives such answers.
Failure decodingFailure(std::string detail);

template <class T>
Outcome<T> decodedAnswer(Decoded<T> decoded) {
  if (decoded) return std::move(*decoded);
  return std::unexpected(decodingFailure(std::move(decoded.error().message)));
}

}  // namespace corvane::app::model
