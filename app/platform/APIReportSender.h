#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/kit/service/FailurePolicy.h"
#include "app/platform/ReportSender.h"

namespace corvane::app::kit {
class APIClient;
}

namespace corvane::app::platform {

// Posts report batches through the service's API client: a JSON POST of
// ClientErrorReport::batchJSON to the given path, without an idempotency key or an expected
// person. The client's failures are sorted by `policy`: temporary ones keep the files for a later
// run, all others are `rejected`. A cancellation passes through.
class APIReportSender final : public ReportSender {
 public:
  // Seconds each post may take.
  static constexpr double timeoutSeconds = 20;

  explicit APIReportSender(std::shared_ptr<kit::APIClient> api,
                           kit::FailurePolicy policy = kit::FailurePolicy::standard());

  async::Task<ReportSendOutcome> send(std::vector<ClientErrorReport> batch, std::string path) override;

 private:
  const std::shared_ptr<kit::APIClient> api_;
  const kit::FailurePolicy policy_;
};

}  // namespace corvane::app::platform
