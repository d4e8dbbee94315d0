#pragma once

// Chat sessions opened against the in-process service on the test loop, through host objects that
// record what they are given and can be made to fail.
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "async/testing/test_loop.h"
#include "devservice/testing/test_service.h"
#include "session/chat_session.h"
#include "session/testing/native_fakes.h"

namespace corvane::session::testing {

// One person's device: its host objects, over the service as `user`.
struct HostSet {
  std::shared_ptr<HostTransport> transport;
  std::shared_ptr<HostStore> store = std::make_shared<HostStore>();
  std::shared_ptr<HostEvents> events = std::make_shared<HostEvents>();
  std::shared_ptr<HostUploads> uploads;
};

struct SessionOnService {
  devservice::testing::TestService test;
  async::testing::TestLoop loop;
  HostSet alice = hosts_for("alice");

  HostSet hosts_for(const std::string& user) {
    HostSet hosts;
    hosts.transport = std::make_shared<HostTransport>(test.transport_for(user));
    hosts.uploads = std::make_shared<HostUploads>(test.transport_for(user));
    return hosts;
  }

  template <class T>
  T run(async::Task<T> task) {
    auto future = loop.spawn(std::move(task));
    EXPECT_TRUE(loop.run_until_ready(future));
    if constexpr (std::is_void_v<T>) {
      EXPECT_TRUE(future.take().has_value());
    } else {
      return std::move(future.take().value());
    }
  }

  SessionResult<std::shared_ptr<ChatSession>> open(const HostSet& hosts, bool cache_history = true) {
    return run(ChatSession::open("corvane", hosts.transport, hosts.store, hosts.events, hosts.uploads, cache_history));
  }

  // Alice's session; the test fails when it does not open.
  std::shared_ptr<ChatSession> opened(bool cache_history = true) {
    auto session = open(alice, cache_history);
    EXPECT_TRUE(session.has_value()) << session.error().reason;
    return session ? *session : nullptr;
  }
};

}  // namespace corvane::session::testing
