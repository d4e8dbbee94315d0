#pragma once
// The shared components' view of the application model: what they read and the picture loads
// they ask for, answered by AppModel. The model must outlive the components that hold this.
#include "app/desktop/components/ComponentModel.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop {

class AppModelComponents final : public ComponentModel {
 public:
  explicit AppModelComponents(model::AppModel& model) : model_(&model) {}

  std::string personName(const std::string& user) const override { return model_->personName(user); }
  std::optional<std::string> presence(const std::string& user) const override;
  std::optional<std::int64_t> avatarVersion(const std::string& user) const override {
    return model_->avatarVersion(user);
  }

  const model::RoomLog* roomLog(const std::string& room) const override;
  std::optional<std::string> dmPartner(const std::string& room) const override { return model_->dmPartner(room); }
  std::optional<std::string> aiMember(const std::string& room) const override { return model_->aiMember(room); }
  std::string roomTitle(const model::RoomSummary& room) const override { return model_->roomTitle(room); }

  async::Task<std::optional<QImage>> avatarImage(std::string user) override;
  async::Task<std::optional<QImage>> image(std::string room, model::FileRef file) override;
  async::Task<std::optional<QByteArray>> gifData(std::string url) override;
  async::Task<std::vector<model::GifRef>> searchGifs(std::string query) override {
    return model_->searchGifs(std::move(query));
  }

 private:
  model::AppModel* model_;
};

}  // namespace corvane::app::desktop
