// The account's devices and its security activity, through the open chat session. The model keeps
// none of it: the settings pages hold what they show.
#include "app/model/FeatureAccess.h"

namespace corvane::app::model {

namespace {

async::Task<std::vector<MyDevice>> fetchMyDevices(std::shared_ptr<bridge::ChatSessionProtocol> session) {
  if (!session) co_return std::vector<MyDevice>{};
  try {
    const std::string text = co_await session->myDevices();
    Decoded<std::vector<MyDevice>> devices = decodeMyDevices(text);
    if (devices) co_return std::move(*devices);
  } catch (...) {
    // An empty list, without a banner.
  }
  co_return std::vector<MyDevice>{};
}

async::Task<std::vector<SecurityEvent>> fetchSecurityEvents(std::shared_ptr<bridge::ChatSessionProtocol> session) {
  if (!session) co_return std::vector<SecurityEvent>{};
  try {
    const std::string text = co_await session->securityEvents("me");
    Decoded<std::vector<SecurityEvent>> events = decodeSecurityEvents(text);
    if (events) co_return std::move(*events);
  } catch (...) {
    // An empty list, without a banner.
  }
  co_return std::vector<SecurityEvent>{};
}

async::Task<bool> removeAccountDevice(std::weak_ptr<ModelAnchor> anchor, std::string device) {
  AppModel* model = FeatureAccess::alive(anchor);
  // Without a session there is nothing to ask, and nothing to report.
  if (!model || !model->session()) co_return false;
  const std::uint64_t generation = model->sessionGeneration();
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session();
  std::exception_ptr failure;
  try {
    co_await session->removeDevice(std::move(device));
  } catch (...) {
    failure = std::current_exception();
  }
  co_return FeatureAccess::report(anchor, generation, failure);
}

}  // namespace

async::Task<std::vector<MyDevice>> AppModel::myDevices() { return fetchMyDevices(session_); }

async::Task<bool> AppModel::removeDevice(std::string device) { return removeAccountDevice(anchor_, std::move(device)); }

async::Task<std::vector<SecurityEvent>> AppModel::securityEvents() { return fetchSecurityEvents(session_); }

}  // namespace corvane::app::model
