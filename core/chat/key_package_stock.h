#pragma once

#include <functional>
#include <memory>

#include "account/store.h"
#include "account/transport.h"
#include "async/async_mutex.h"
#include "async/task.h"
#include "chat/error.h"
#include "groupbase/suite.h"
#include "room/device.h"
#include "room/key_packages.h"

namespace corvane::chat {

// This device's key packages: the stored set, private keys included, and the top-up that keeps
// the service supplied. Every writer of the stored set holds lock() from its load to its put, so
// that no write drops private keys another has just stored.
class KeyPackageStock {
 public:
  // `device` gives this device as a room member as it is at the time of asking.
  KeyPackageStock(std::shared_ptr<account::Transport> transport, std::shared_ptr<account::Store> store,
                  std::function<room::Device()> device)
      : transport_(std::move(transport)), store_(std::move(store)), device_(std::move(device)) {}
  KeyPackageStock(const KeyPackageStock&) = delete;
  KeyPackageStock& operator=(const KeyPackageStock&) = delete;

  // The stored set; a new empty one when none is stored.
  [[nodiscard]] Result<room::KeyPackages> load() const;
  [[nodiscard]] async::AsyncMutex& lock() noexcept { return lock_; }
  // Unless the service holds more than 4 of this device's packages: drops the expired ones and,
  // while fewer than 200 are kept, stores 20 more on `suite` and then uploads their public parts.
  [[nodiscard]] async::Task<Result<void>> top_up(groupbase::Suite suite);

 private:
  const std::shared_ptr<account::Transport> transport_;
  const std::shared_ptr<account::Store> store_;
  const std::function<room::Device()> device_;
  async::AsyncMutex lock_;
};

}  // namespace corvane::chat
