/*
 * Moves events from the calling thread to the main executor and decides there whether they still
 * count. Plain events and those from a stamped interface both pass through `post`; the stamped
 * ones also carry a weak reference to their opening's scope.
 */
#include "app/model/EventSink.h"

#include "app/model/ModelLog.h"
#include "app/model/SessionScope.h"

namespace corvane::app::model {

namespace {

class ScopedEvents final : public bridge::NativeEvents {
 public:
  ScopedEvents(std::shared_ptr<EventSink> sink, std::weak_ptr<const SessionScope> scope)
      : sink_(std::move(sink)), scope_(std::move(scope)) {}
  void event(const bridge::ChatEvent& event) override { sink_->post(event, scope_); }

 private:
  std::shared_ptr<EventSink> sink_;
  std::weak_ptr<const SessionScope> scope_;
};

}  // namespace

void EventSink::event(const bridge::ChatEvent& event) { post(event, std::nullopt); }

// Uses `shared_from_this`, so the sink must already be owned by a shared_ptr.
std::shared_ptr<bridge::NativeEvents> EventSink::stamped(const std::shared_ptr<const SessionScope>& scope) {
  return std::make_shared<ScopedEvents>(shared_from_this(), scope);
}

void EventSink::post(bridge::ChatEvent event, std::optional<std::weak_ptr<const SessionScope>> scope) {
  // Copied to a local so that the job captures no `this` and may run after the sink is gone.
  std::weak_ptr<ModelAnchor> model = model_;
  main_->post([model, event = std::move(event), scope = std::move(scope)] {
    const auto anchor = model.lock();
    if (!anchor || !anchor->handleEvent) return;
    // An absent scope skips the check, while an expired one drops the event.
    if (scope) {
      const auto opening = scope->lock();
      if (!opening || !opening->current()) {
        qCDebug(lcModel, "an event of an earlier session was dropped");
        return;
      }
    }
    anchor->handleEvent(event);
  });
}

}  // namespace corvane::app::model
