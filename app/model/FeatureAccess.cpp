/*
 * Runs a feature's request and settles how it ends. The session generation is taken before the
 * request and compared after it, so a result from an earlier session neither runs the follow-up
 * nor shows a failure.
 */
#include "app/model/FeatureAccess.h"

#include "app/kit/service/APIPath.h"

namespace corvane::app::model {

bool FeatureAccess::report(const std::weak_ptr<ModelAnchor>& anchor, std::uint64_t generation,
                           const std::exception_ptr& failure) {
  AppModel* model = alive(anchor);
  // Checked before the failure, so even a request that held answers false once its session has
  // gone.
  if (!model || model->sessionGeneration_ != generation) return false;
  if (!failure) return true;
  model->showFailure(Failure::of(failure));
  return false;
}

async::Task<bool> FeatureAccess::reportedRequest(std::weak_ptr<ModelAnchor> anchor, std::string method,
                                                 std::string pattern, std::vector<std::string> ids,
                                                 std::optional<kit::JSONValue> body,
                                                 std::function<async::Task<void>(AppModel&)> after) {
  AppModel* model = alive(anchor);
  if (!model) co_return false;
  const std::uint64_t generation = model->sessionGeneration_;
  std::exception_ptr failure;
  try {
    co_await model->apiRequest(std::move(method), kit::apiPath(pattern, ids), std::move(body));
    // Looked up again because the model may have been destroyed during the await. A failure thrown
    // by `after` is reported like one of the request.
    model = alive(anchor);
    if (after && model && model->sessionGeneration_ == generation) co_await after(*model);
  } catch (...) {
    failure = std::current_exception();
  }
  co_return report(anchor, generation, failure);
}

}  // namespace corvane::app::model
