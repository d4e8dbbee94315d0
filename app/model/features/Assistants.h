#pragma once
// The organisation's assistants and its AI provider connections, over the application endpoints.
// A connection's API key goes into its one request body and nowhere else: no log line, no report.
#include <optional>
#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/kit/http/JSONValue.h"
#include "app/model/Failure.h"
#include "app/model/SessionAccess.h"
#include "app/model/values/Assistant.h"

namespace corvane::app::model {

class PeopleRoster;

class Assistants {
 public:
  // `people` is read again after each change of an assistant.
  Assistants(SessionAccess access, PeopleRoster& people) : access_(access), people_(people) {}

  async::Task<Outcome<AssistantList>> list();
  // PUT "/assistants/<id>" with an id, else POST "/assistants"; then the people are read again,
  // since an assistant is a person of the organisation.
  async::Task<Done> save(std::optional<std::string> id, kit::JSONValue::Object body);
  // Then the people are read again.
  async::Task<Done> remove(std::string id);

  async::Task<Outcome<std::vector<AiConnection>>> connections();
  // "baseUrl" is sent only when not empty.
  async::Task<Done> addConnection(std::string provider, std::string label, std::string apiKey, std::string baseUrl);
  async::Task<Done> removeConnection(std::string id);

 private:
  SessionAccess access_;
  PeopleRoster& people_;
};

}  // namespace corvane::app::model
