// The model's JSON requests to the chat service's application endpoints.
#include <exception>

#include "app/bridge/SessionRecords.h"
#include "app/model/AppModel.h"
#include "app/model/RefusalText.h"

namespace corvane::app::model {

namespace {

std::string_view apiAnswerText(const kit::Bytes& body) {
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

async::Task<kit::Bytes> sendApiRequest(std::shared_ptr<kit::ChatTransport> transport, std::string method,
                                       std::string path, std::optional<kit::JSONValue> body) {
  // Written before anything is sent: a value that cannot be written throws here.
  std::optional<kit::Bytes> bytes;
  if (body) {
    const std::string text = body->dump();
    bytes = kit::Bytes(text.begin(), text.end());
  }
  if (!transport) throw bridge::NativeError::state("Not open");
  kit::HTTPResponse answer =
      co_await transport->send(std::move(method), std::move(path), std::move(bytes), "application/json");
  if (isSuccessStatus(answer.status)) co_return std::move(answer.body);
  throw bridge::NativeError::refused(refusalText(answer.status, apiAnswerText(answer.body)));
}

}  // namespace

async::Task<kit::Bytes> AppModel::apiRequest(std::string method, std::string path, std::optional<kit::JSONValue> body) {
  return sendApiRequest(transport_, std::move(method), std::move(path), std::move(body));
}

}  // namespace corvane::app::model
