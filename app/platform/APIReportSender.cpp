#include "app/platform/APIReportSender.h"

#include <exception>
#include <optional>
#include <utility>

#include "app/kit/service/APIClient.h"
#include "app/kit/service/APIRequest.h"

namespace corvane::app::platform {

namespace {

kit::APIRequest batchRequest(const std::vector<ClientErrorReport>& batch, std::string path) {
  const std::string body = ClientErrorReport::batchJSON(batch);
  return kit::APIRequest(kit::HTTPMethod::post, std::move(path), {}, kit::Bytes(body.begin(), body.end()),
                         "application/json", {}, std::nullopt, APIReportSender::timeoutSeconds, std::nullopt, true);
}

}  // namespace

APIReportSender::APIReportSender(std::shared_ptr<kit::APIClient> api, kit::FailurePolicy policy)
    : api_(std::move(api)), policy_(std::move(policy)) {}

async::Task<ReportSendOutcome> APIReportSender::send(std::vector<ClientErrorReport> batch, std::string path) {
  std::exception_ptr failure;
  try {
    kit::APIRequest request = batchRequest(batch, std::move(path));
    (void)co_await api_->send(std::move(request));
    co_return ReportSendOutcome::sent;
  } catch (const async::CancelledError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  co_return policy_.isTemporary(failure) ? ReportSendOutcome::temporary : ReportSendOutcome::rejected;
}

}  // namespace corvane::app::platform
