#pragma once

// A test that drives account clients of registered devices against the in-process service.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "account/account.h"
#include "account/memory_store.h"
#include "async/task.h"
#include "async/testing/test_loop.h"
#include "devservice/logic/chat_service.h"
#include "devservice/testing/test_service.h"
#include "devservice/tests/loop_results.h"
#include "keys/base64.h"
#include "service_fixture.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {

class AccountOnServiceTest : public ServiceTest {
 protected:
  // An account client for `device`, over the service and a store of its own.
  std::unique_ptr<account::Account> account_of(const ClientDevice& device) {
    return std::make_unique<account::Account>(
        account::AccountContext{service().options().product, service().options().org, device.user, device.id,
                                keys::to_b64url(device.public_key()), test_.transport_for(device.user),
                                std::make_shared<account::MemoryStore>(), device.seed.clone()});
  }

  // Runs `task` on the loop to its end and gives its result; one that does not end stops the test.
  template <class T>
  T run(async::Task<T> task) {
    auto future = loop_.spawn(std::move(task));
    (void)loop_.run_until_ready(future);
    return finished_result(future, "run");
  }

  async::testing::TestLoop loop_;
};

}  // namespace corvane::devservice::testing
