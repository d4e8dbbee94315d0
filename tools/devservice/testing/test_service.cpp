/*
 * Builds a ChatService that reads its time from a shared fake clock, and signs users in to give
 * them transports on that same service and clock.
 */
#include "devservice/testing/test_service.h"

#include <stdexcept>
#include <utility>

#include "devservice/testing/service_transport.h"

namespace corvane::devservice::testing {

TestService::TestService(ServiceOptions options) : clock_(std::make_shared<async::testing::FakeTransport>()) {
  // Set first, so the service cannot read an earlier time while it is being built.
  clock_->set_now_ms(kStartMillis);
  service_ = std::make_shared<ChatService>([clock = clock_] { return clock->now_ms(); }, std::move(options));
}

std::shared_ptr<account::Transport> TestService::transport_for(const std::string& user) {
  auto token = service_->sign_in(user);
  if (!token) throw std::invalid_argument("not a user id: " + user);
  return std::make_shared<ServiceTransport>(service_, clock_, std::move(*token));
}

}  // namespace corvane::devservice::testing
