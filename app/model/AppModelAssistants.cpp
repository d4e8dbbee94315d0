// The organisation's assistants and its AI provider connections, over the application endpoints.
// A connection's API key goes into its one request body and nowhere else: no log line, no report.
#include "app/kit/service/APIPath.h"
#include "app/model/FeatureAccess.h"

namespace corvane::app::model {

namespace {

// Loading and changing differ in how they fail: the two loads turn a thrown request or an
// undecodable answer into an empty value, saving an assistant lets the error reach its caller, and
// the remaining changes go through FeatureAccess::reportedRequest and yield a bool. The coroutines
// here hold the model's weak anchor and resolve it when they run, so one that starts after the
// model is gone sends nothing. Saving resolves it again after the request, since the pointer may
// not survive the wait.
async::Task<AssistantList> fetchAssistants(std::weak_ptr<ModelAnchor> anchor) {
  AppModel* model = FeatureAccess::alive(anchor);
  if (!model) co_return AssistantList{};
  try {
    const kit::Bytes answer = co_await model->apiRequest("GET", "/assistants");
    Decoded<AssistantList> list = decodeAssistantList(featureBodyText(answer));
    if (list) co_return std::move(*list);
  } catch (...) {
    // No assistants and no managing, without a banner.
  }
  co_return AssistantList{};
}

// A caller cannot tell a failed request from an organisation without connections: both give the
// empty list.
async::Task<std::vector<AiConnection>> fetchAiConnections(std::weak_ptr<ModelAnchor> anchor) {
  AppModel* model = FeatureAccess::alive(anchor);
  if (!model) co_return std::vector<AiConnection>{};
  try {
    const kit::Bytes answer = co_await model->apiRequest("GET", "/ai-connections");
    Decoded<std::vector<AiConnection>> list = decodeAiConnections(featureBodyText(answer));
    if (list) co_return std::move(*list);
  } catch (...) {
    // An empty list, without a banner.
  }
  co_return std::vector<AiConnection>{};
}

// With an id the assistant is replaced by PUT, without one it is made by POST. Nothing is caught
// here: a failed request ends the coroutine before the people are reloaded.
async::Task<void> storeAssistant(std::weak_ptr<ModelAnchor> anchor, std::optional<std::string> id,
                                 kit::JSONValue::Object body) {
  AppModel* model = FeatureAccess::alive(anchor);
  if (!model) co_return;
  // Read before the request, to be compared once the answer is there.
  const std::uint64_t generation = model->sessionGeneration();
  if (id) {
    std::string path = kit::apiPath("/assistants/{}", std::vector<std::string>(1, *id));
    co_await model->apiRequest("PUT", std::move(path), kit::JSONValue(std::move(body)));
  } else {
    co_await model->apiRequest("POST", "/assistants", kit::JSONValue(std::move(body)));
  }
  // The assistant is a person of the organisation: the people name it from now on.
  model = FeatureAccess::alive(anchor);
  // If the session was replaced during the request, the people now belong to another session and
  // are left alone.
  if (model && model->sessionGeneration() == generation) co_await model->reloadPeople();
}

}  // namespace

async::Task<AssistantList> AppModel::loadAssistants() { return fetchAssistants(anchor_); }

async::Task<void> AppModel::saveAssistant(std::optional<std::string> id, kit::JSONValue::Object body) {
  return storeAssistant(anchor_, std::move(id), std::move(body));
}

// The reload is handed over as a function that takes the model, so it captures no pointer that
// could dangle during the request.
async::Task<bool> AppModel::deleteAssistant(std::string id) {
  auto reload = [](AppModel& model) { return model.reloadPeople(); };
  return FeatureAccess::reportedRequest(anchor_, "DELETE", "/assistants/{}", {std::move(id)}, std::nullopt,
                                        std::move(reload));
}

async::Task<std::vector<AiConnection>> AppModel::loadAiConnections() { return fetchAiConnections(anchor_); }

async::Task<bool> AppModel::addAiConnection(std::string provider, std::string label, std::string apiKey,
                                            std::string baseUrl) {
  kit::JSONValue::Object body{
      {"provider", std::move(provider)}, {"label", std::move(label)}, {"apiKey", std::move(apiKey)}};
  // An empty address leaves the key out of the body instead of sending an empty string.
  if (!baseUrl.empty()) body.emplace("baseUrl", std::move(baseUrl));
  return FeatureAccess::reportedRequest(anchor_, "POST", "/ai-connections", {}, kit::JSONValue(std::move(body)));
}

// No reload is handed over: loadAiConnections returns its list without keeping it in the model.
async::Task<bool> AppModel::deleteAiConnection(std::string id) {
  return FeatureAccess::reportedRequest(anchor_, "DELETE", "/ai-connections/{}", {std::move(id)}, std::nullopt);
}

}  // namespace corvane::app::model
