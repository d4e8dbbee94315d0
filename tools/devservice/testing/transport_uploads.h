#pragma once

#include <memory>
#include <string>

#include "account/transport.h"
#include "chat/host.h"

// File uploads for tests: the body goes to the service with POST over a transport (the in-process
// service takes any bytes as a request body), and the answer comes back whatever its status.
namespace corvane::devservice::testing {

class TransportUploads final : public chat::Uploads {
 public:
  explicit TransportUploads(std::shared_ptr<account::Transport> transport) : transport_(std::move(transport)) {}

  [[nodiscard]] async::Task<chat::Result<account::Response>> upload(std::string path, crypto::Bytes body) override;

 private:
  std::shared_ptr<account::Transport> transport_;
};

}  // namespace corvane::devservice::testing
