#pragma once
// The shared components' view of the application model: what they read and the picture loads
// they ask for, answered by AppModel and the program's signed-in facts. The model must outlive the
// components that hold this.
#include <memory>

#include "app/desktop/components/ComponentModel.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop {

class AppModelComponents final : public ComponentModel {
 public:
  AppModelComponents(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts)
      : model_(&model), facts_(std::move(facts)) {}

  const SignedInFacts& facts() const override { return *facts_; }
  std::optional<std::int64_t> avatarVersion(const std::string& user) const override {
    return model_->peopleRoster().avatarVersion(user);
  }

  const model::RoomLog* roomLog(const std::string& room) const override;
  std::optional<std::string> dmPartner(const std::string& room) const override {
    return model_->membership().dmPartner(room);
  }
  std::optional<std::string> aiMember(const std::string& room) const override {
    return model_->membership().aiMember(room);
  }

  async::Task<std::optional<QImage>> avatarImage(std::string user) override;
  async::Task<std::optional<QImage>> image(std::string room, model::FileRef file) override;
  async::Task<std::optional<QByteArray>> gifData(std::string url) override;
  async::Task<model::Outcome<std::vector<model::GifRef>>> searchGifs(std::string query) override {
    return model_->gifs().search(std::move(query));
  }

 private:
  model::AppModel* model_;
  std::shared_ptr<const SignedInFacts> facts_;
};

}  // namespace corvane::app::desktop
