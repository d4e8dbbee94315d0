#pragma once
// Where the chat core's events enter the application model. The core calls `event` on whichever
// thread drives it; the sink copies the event and posts it to the main executor, holding the model
// only weakly: an event that finds the model gone is dropped.
#include <cstdint>
#include <memory>
#include <optional>

#include "app/async/Executor.h"
#include "app/bridge/HostInterfaces.h"

namespace corvane::app::model {

class AppModel;

// The model's own anchor: it lives exactly as long as the model, on the main thread. Tasks and
// jobs hold it weakly and find the model through it.
struct ModelAnchor {
  AppModel* model = nullptr;
};

class EventSink final : public bridge::NativeEvents, public std::enable_shared_from_this<EventSink> {
 public:
  // `main` must outlive every job the sink posts.
  EventSink(std::weak_ptr<ModelAnchor> model, async::Executor& main) : model_(std::move(model)), main_(&main) {}

  // An event of no particular session: handled whenever the model exists.
  void event(const bridge::ChatEvent& event) override;

  // The events interface of one opening: its events are dropped once another opening or a reset
  // has begun. It holds the sink, never the model.
  std::shared_ptr<bridge::NativeEvents> stamped(std::uint64_t generation);

  void post(bridge::ChatEvent event, std::optional<std::uint64_t> generation);

 private:
  std::weak_ptr<ModelAnchor> model_;
  async::Executor* main_;
};

}  // namespace corvane::app::model
