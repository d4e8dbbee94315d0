#include "app/model/EventSink.h"

#include "app/model/AppModel.h"

namespace corvane::app::model {

namespace {

class GenerationEvents final : public bridge::NativeEvents {
 public:
  GenerationEvents(std::shared_ptr<EventSink> sink, std::uint64_t generation)
      : sink_(std::move(sink)), generation_(generation) {}
  void event(const bridge::ChatEvent& event) override { sink_->post(event, generation_); }

 private:
  std::shared_ptr<EventSink> sink_;
  std::uint64_t generation_;
};

}  // namespace

void EventSink::event(const bridge::ChatEvent& event) { post(event, std::nullopt); }

std::shared_ptr<bridge::NativeEvents> EventSink::stamped(std::uint64_t generation) {
  return std::make_shared<GenerationEvents>(shared_from_this(), generation);
}

void EventSink::post(bridge::ChatEvent event, std::optional<std::uint64_t> generation) {
  std::weak_ptr<ModelAnchor> model = model_;
  main_->post([model, event = std::move(event), generation] {
    if (const auto anchor = model.lock()) anchor->model->deliverEvent(event, generation);
  });
}

}  // namespace corvane::app::model
