#pragma once
// What a feature object reads of the model's current session, instead of the whole model: the
// scope its work awaits through, the chat session it asks and the transport of its service
// requests. Each is replaced at every opening, reset and sign-out, so the references are the
// owner's own fields, read when an operation begins; the owner outlives the feature object.
#include <memory>

#include "app/bridge/ChatSessionProtocol.h"
#include "app/kit/service/ChatTransport.h"
#include "app/model/SessionScope.h"

namespace corvane::app::model {

struct SessionAccess {
  const std::shared_ptr<SessionScope>& scope;
  const std::shared_ptr<bridge::ChatSessionProtocol>& session;
  const std::shared_ptr<kit::ChatTransport>& transport;
};

}  // namespace corvane::app::model
