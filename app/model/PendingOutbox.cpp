#include "app/model/PendingOutbox.h"

namespace corvane::app::model {

PendingOutbox::Lines pendingLinesByRoom(const std::vector<bridge::QueuedMessage>& queued, std::string_view user) {
  PendingOutbox::Lines byRoom;
  for (const bridge::QueuedMessage& message : queued) byRoom[message.room].push_back(pendingLine(message, user));
  return byRoom;
}

void PendingOutbox::restore(bridge::ChatSessionProtocol& session) {
  const std::string user = session.userId();
  outbox.set(pendingLinesByRoom(session.outbox(std::nullopt), user));
}

}  // namespace corvane::app::model
