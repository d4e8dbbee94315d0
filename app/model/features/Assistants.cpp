/*
 * Turns each call into one service request and its answer into a value or a failure. The session
 * scope is copied before the first wait, so the whole operation stays tied to the session it began
 * in. Changes to an assistant go on to reload the people under that same scope, while changes to a
 * connection end with the request.
 */
#include "app/model/features/Assistants.h"

#include "app/model/ServiceRequest.h"
#include "app/model/features/PeopleRoster.h"

namespace corvane::app::model {

namespace {

// Ids as vectors made outside the coroutines' awaits: GCC 12 miscompiles a braced list there.
std::vector<std::string> idsOf(std::optional<std::string> id) {
  // The count-and-value constructor makes a vector of one id; no id gives an empty vector, for the
  // patterns without a "{}" to fill.
  return id ? std::vector<std::string>(1, std::move(*id)) : std::vector<std::string>();
}

}  // namespace

async::Task<Outcome<AssistantList>> Assistants::list() {
  // access_.scope refers to the owner's field, which the next opening replaces; the copy keeps
  // this session's scope alive and in use across the wait.
  const std::shared_ptr<SessionScope> scope = access_.scope;
  Outcome<kit::Bytes> answer =
      co_await serviceRequest(scope, access_.transport, "GET", "/assistants", idsOf(std::nullopt));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decodedAnswer(decodeAssistantList(answerText(*answer)));
}

async::Task<Done> Assistants::save(std::optional<std::string> id, kit::JSONValue::Object body) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  // Method and pattern are settled before the call below moves id away, since the order in which
  // arguments are evaluated is not fixed. An id of "a1" gives PUT, "/assistants/{}" and one id; no
  // id gives POST, "/assistants" and none.
  std::string method = id ? "PUT" : "POST";
  std::string pattern = id ? "/assistants/{}" : "/assistants";
  Outcome<kit::Bytes> answer = co_await serviceRequest(scope, access_.transport, std::move(method), std::move(pattern),
                                                       idsOf(std::move(id)), kit::JSONValue(std::move(body)));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // The service has already taken the change by now, so a failure returned from here is the
  // reload's and does not mean the save was refused.
  co_return co_await asOutcome(scope->guard(people_.reload()));
}

async::Task<Done> Assistants::remove(std::string id) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  Outcome<kit::Bytes> answer =
      co_await serviceRequest(scope, access_.transport, "DELETE", "/assistants/{}", idsOf(std::move(id)));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return co_await asOutcome(scope->guard(people_.reload()));
}

async::Task<Outcome<std::vector<AiConnection>>> Assistants::connections() {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  Outcome<kit::Bytes> answer =
      co_await serviceRequest(scope, access_.transport, "GET", "/ai-connections", idsOf(std::nullopt));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decodedAnswer(decodeAiConnections(answerText(*answer)));
}

async::Task<Done> Assistants::addConnection(std::string provider, std::string label, std::string apiKey,
                                            std::string baseUrl) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  kit::JSONValue::Object body;
  body.emplace("provider", std::move(provider));
  body.emplace("label", std::move(label));
  body.emplace("apiKey", std::move(apiKey));
  if (!baseUrl.empty()) body.emplace("baseUrl", std::move(baseUrl));
  Outcome<kit::Bytes> answer = co_await serviceRequest(scope, access_.transport, "POST", "/ai-connections",
                                                       idsOf(std::nullopt), kit::JSONValue(std::move(body)));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // The answer's body is not read: a request that succeeded is enough, and a caller that shows the
  // connections has to ask for them again.
  co_return Done{};
}

async::Task<Done> Assistants::removeConnection(std::string id) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  Outcome<kit::Bytes> answer =
      co_await serviceRequest(scope, access_.transport, "DELETE", "/ai-connections/{}", idsOf(std::move(id)));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return Done{};
}

}  // namespace corvane::app::model
