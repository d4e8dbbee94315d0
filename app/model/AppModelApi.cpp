// The model's JSON requests to the chat service's application endpoints, and the two loaders of
// the person's preferences and follow-up flags.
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

async::Task<void> AppModel::loadPrefs() { return runLoadPrefs(anchor_); }

async::Task<void> AppModel::loadFlags() { return runLoadFlags(anchor_); }

async::Task<void> AppModel::runLoadPrefs(std::weak_ptr<ModelAnchor> anchor) {
  AppModel* model = alive(anchor);
  if (!model) co_return;
  const std::uint64_t generation = model->sessionGeneration_;
  std::optional<kit::Bytes> answer;
  try {
    answer = co_await model->apiRequest("GET", "/me/prefs");
  } catch (...) {
    // The preferences on screen stay as they are.
  }
  model = alive(anchor);
  if (!answer || !model || model->sessionGeneration_ != generation) co_return;
  if (Decoded<UserPrefs> prefs = decodeUserPrefs(apiAnswerText(*answer))) model->account_.prefs.set(std::move(*prefs));
}

async::Task<void> AppModel::runLoadFlags(std::weak_ptr<ModelAnchor> anchor) {
  AppModel* model = alive(anchor);
  if (!model) co_return;
  const std::uint64_t generation = model->sessionGeneration_;
  std::optional<kit::Bytes> answer;
  try {
    answer = co_await model->apiRequest("GET", "/me/flags");
  } catch (...) {
    // The flags on screen stay as they are.
  }
  model = alive(anchor);
  if (!answer || !model || model->sessionGeneration_ != generation) co_return;
  if (Decoded<FollowUpFlags> flags = decodeFollowUpFlags(apiAnswerText(*answer))) {
    model->account_.flags.set(std::move(flags->flags));
  }
}

}  // namespace corvane::app::model
