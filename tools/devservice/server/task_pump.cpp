#include "devservice/server/task_pump.h"

#include <QtCore/QPointer>

#include "async/waker.h"

namespace corvane::devservice::server {
namespace {

// What one poll's continuation needs to find its task again: made for each poll and freed by the
// continuation, which the future calls exactly once.
struct PollTicket {
  QPointer<QObject> context;
  TaskPump* pump;
  std::uint64_t id;
};

}  // namespace

TaskPump::~TaskPump() {
  // Freeing a future answers its parked continuation at once: the queued calls those answers post
  // go with the context.
  tasks_.clear();
}

void TaskPump::add(std::unique_ptr<Running> task) {
  const std::uint64_t id = next_id_++;
  tasks_.emplace(id, std::move(task));
  QMetaObject::invokeMethod(&context_, [this, id] { poll(id); }, Qt::QueuedConnection);
}

void TaskPump::poll(std::uint64_t id) {
  const auto found = tasks_.find(id);
  if (found == tasks_.end()) return;
  auto* ticket = new PollTicket{QPointer<QObject>(&context_), this, id};
  found->second->future().poll(&TaskPump::ring, reinterpret_cast<std::uint64_t>(ticket));  // NOLINT
}

void TaskPump::ring(std::uint64_t data, std::int8_t code) {
  const std::unique_ptr<PollTicket> ticket(reinterpret_cast<PollTicket*>(data));  // NOLINT
  if (!ticket->context) return;
  TaskPump* pump = ticket->pump;
  const std::uint64_t id = ticket->id;
  QMetaObject::invokeMethod(ticket->context.data(), [pump, id, code] { pump->answered(id, code); },
                            Qt::QueuedConnection);
}

void TaskPump::answered(std::uint64_t id, std::int8_t code) {
  const auto found = tasks_.find(id);
  if (found == tasks_.end()) return;
  if (code != async::kPollReady) {
    poll(id);
    return;
  }
  std::unique_ptr<Running> task = std::move(found->second);
  tasks_.erase(found);
  task->finish();
}

}  // namespace corvane::devservice::server
