/*
 * Sends a request over the chat transport and gives back the body of a successful answer. Both
 * request functions write the body first, then check for a transport, then send, so an unwritable
 * body is reported even with no session open. serviceRequest runs the send under its scope's guard
 * and returns failures as values; jsonRequest has no scope and throws.
 */
#include "app/model/ServiceRequest.h"

#include <exception>

#include "app/bridge/SessionRecords.h"
#include "app/kit/service/APIError.h"
#include "app/kit/service/APIPath.h"
#include "app/model/values/RefusalText.h"

namespace corvane::app::model {

namespace {

// The body as compact JSON; throws for a value that cannot be written.
std::optional<kit::Bytes> compactBody(const std::optional<kit::JSONValue>& body) {
  // An absent body stays absent and does not become an empty one.
  if (!body) return std::nullopt;
  const std::string text = body->dump();
  return kit::Bytes(text.begin(), text.end());
}

Failure refusalOf(int status, const kit::Bytes& body) {
  return {Failure::Kind::refused, refusalText(status, answerText(body)), status,
          kit::APIError::fromAnswer(status, body).code()};
}

}  // namespace

// The view borrows the body's bytes, so it must not outlive them.
std::string_view answerText(const kit::Bytes& body) {
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

Failure decodingFailure(std::string detail) {
  // Wrapped as an exception so that Failure::of turns it into a failure the same way as a caught
  // one.
  return Failure::of(std::make_exception_ptr(kit::APIError::decoding(std::move(detail))));
}

async::Task<Outcome<kit::Bytes>> serviceRequest(std::shared_ptr<const SessionScope> scope,
                                                std::shared_ptr<kit::ChatTransport> transport, std::string method,
                                                std::string pattern, std::vector<std::string> ids,
                                                std::optional<kit::JSONValue> body) {
  // Path and body are made before anything is sent: an id or a value that cannot go fails here.
  std::string path;
  std::optional<kit::Bytes> bytes;
  // Keeps what either step threw, so it can be returned as a failure once the handler is left.
  std::exception_ptr unsendable;
  try {
    path = kit::apiPath(pattern, ids);
    bytes = compactBody(body);
  } catch (...) {
    unsendable = std::current_exception();
  }
  if (unsendable) co_return std::unexpected(Failure::of(unsendable));
  if (!transport) co_return std::unexpected(Failure::notOpen());
  Outcome<kit::HTTPResponse> answer = co_await asOutcome(
      scope->guard(transport->send(std::move(method), std::move(path), std::move(bytes), "application/json")));
  // No response to judge by status: the failure of the guarded send goes on as it is.
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!isSuccessStatus(answer->status)) co_return std::unexpected(refusalOf(answer->status, answer->body));
  co_return std::move(answer->body);
}

async::Task<kit::Bytes> jsonRequest(std::shared_ptr<kit::ChatTransport> transport, std::string method,
                                    std::string path, std::optional<kit::JSONValue> body) {
  // Written before anything is sent: a value that cannot be written throws here.
  std::optional<kit::Bytes> bytes = compactBody(body);
  if (!transport) throw bridge::NativeError::state("Not open");
  kit::HTTPResponse answer =
      co_await transport->send(std::move(method), std::move(path), std::move(bytes), "application/json");
  if (isSuccessStatus(answer.status)) co_return std::move(answer.body);
  // Only the sentence travels here; refusalOf also keeps the status and the code.
  throw bridge::NativeError::refused(refusalText(answer.status, answerText(answer.body)));
}

}  // namespace corvane::app::model
