#pragma once

#include <memory>

#include "app/kit/SocketTask.h"

namespace corvane::app::kit {

// Web-socket connections over QWebSocket, all on one network thread of the factory's own. Each
// connection's incoming messages wait, in order, in a queue of its own until its reader takes
// them; nothing is called on the reader's behalf on the network thread.
class QtSocketTasks final : public SocketTaskFactory {
 public:
  QtSocketTasks();
  ~QtSocketTasks() override;
  QtSocketTasks(const QtSocketTasks&) = delete;
  QtSocketTasks& operator=(const QtSocketTasks&) = delete;

  std::shared_ptr<SocketTask> make(HTTPRequest request, std::size_t maxMessageSize) override;

  struct Thread;

 private:
  std::shared_ptr<Thread> thread_;
};

}  // namespace corvane::app::kit
