#pragma once
// Where the chat core's events enter the application model. The core calls `event` on whichever
// thread drives it; the sink copies the event and posts it to the main executor, holding the model
// only weakly: an event that finds the model gone is dropped.
#include <functional>
#include <memory>
#include <optional>

#include "app/async/Executor.h"
#include "app/bridge/HostInterfaces.h"

namespace corvane::app::model {

class SessionScope;

// The model's own anchor: it lives exactly as long as the model, on the main thread. Tasks and
// jobs hold it weakly; the sink hands its events to the model through it.
struct ModelAnchor {
  // The model's handling of one core event; empty before the model is built and after it went.
  std::function<void(const bridge::ChatEvent&)> handleEvent;
};

class EventSink final : public bridge::NativeEvents, public std::enable_shared_from_this<EventSink> {
 public:
  // `main` must outlive every job the sink posts.
  EventSink(std::weak_ptr<ModelAnchor> model, async::Executor& main) : model_(std::move(model)), main_(&main) {}

  // An event of no particular session: handled whenever the model exists.
  void event(const bridge::ChatEvent& event) override;

  // The events interface of one opening: its events are handled only while the opening's scope is
  // current, and dropped once another opening or a reset has begun. It holds the sink, and neither
  // the model nor the scope.
  std::shared_ptr<bridge::NativeEvents> stamped(const std::shared_ptr<const SessionScope>& scope);

  // `scope` is none for an event of no particular session.
  void post(bridge::ChatEvent event, std::optional<std::weak_ptr<const SessionScope>> scope);

 private:
  std::weak_ptr<ModelAnchor> model_;
  async::Executor* main_;
};

}  // namespace corvane::app::model
