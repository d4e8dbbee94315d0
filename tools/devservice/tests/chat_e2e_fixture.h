#pragma once

// A chat client opened against the in-process service on the test loop.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "account/testing/faulty_store.h"
#include "async/testing/test_loop.h"
#include "chat/chat_client.h"
#include "chat/records_store.h"
#include "chat/testing/recording_hosts.h"
#include "devservice/testing/chat_socket.h"
#include "devservice/testing/test_service.h"
#include "json/read.h"

namespace corvane::devservice::testing {

constexpr std::int64_t kDay = 86'400'000;

struct ChatOnService {
  TestService test;
  async::testing::TestLoop loop;
  std::shared_ptr<account::Transport> transport = test.transport_for("alice");
  std::shared_ptr<account::testing::FaultyStore> store = std::make_shared<account::testing::FaultyStore>();
  std::shared_ptr<chat::testing::RecordingEvents> events = std::make_shared<chat::testing::RecordingEvents>();

  ChatService& service() { return test.service(); }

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

  chat::Result<std::shared_ptr<chat::ChatClient>> open() {
    return run(chat::ChatClient::open("corvane", transport, store, events, std::make_shared<chat::testing::NoUploads>(),
                                      true));
  }

  std::shared_ptr<chat::ChatClient> opened() {
    auto client = open();
    EXPECT_TRUE(client.has_value()) << client.error();
    return client ? *client : nullptr;
  }

  std::optional<chat::StoredDevice> stored_device() {
    auto value = store->get("device");
    if (!value) return std::nullopt;
    auto device = json::read<chat::StoredDevice>(value->view());
    if (!device) return std::nullopt;
    return std::move(*device);
  }
};

}  // namespace corvane::devservice::testing
