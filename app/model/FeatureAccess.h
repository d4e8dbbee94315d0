#pragma once
// Internal to the model's feature operations: what they reach of the model beyond its public face,
// and the one way a reported action ends.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/AppModel.h"

namespace corvane::app::model {

class FeatureAccess {
 public:
  static std::weak_ptr<ModelAnchor> anchor(const AppModel& model) { return model.anchor_; }
  static AppModel* alive(const std::weak_ptr<ModelAnchor>& anchor) { return AppModel::alive(anchor); }
  static const AppModelServices& services(const AppModel& model) { return model.services_; }

  // The end of a reported action begun in session generation `generation`: true when nothing
  // failed. A failure other than a cancellation shows its sentence in the banner. An action whose
  // model went, or whose session was reset or reopened meanwhile, answers false and shows nothing.
  static bool report(const std::weak_ptr<ModelAnchor>& anchor, std::uint64_t generation,
                     const std::exception_ptr& failure);

  // A reported request: `pattern` with `ids` put in as single segments, then `after` on the model
  // (while it is alive and in the same session) when the request held.
  static async::Task<bool> reportedRequest(std::weak_ptr<ModelAnchor> anchor, std::string method, std::string pattern,
                                           std::vector<std::string> ids, std::optional<kit::JSONValue> body,
                                           std::function<async::Task<void>(AppModel&)> after = {});
};

inline std::string_view featureBodyText(const kit::Bytes& body) {
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

}  // namespace corvane::app::model
