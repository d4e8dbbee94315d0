#pragma once

// Sessions of several people on the in-process service, each with its socket connected, driven
// together: a task runs while the service's frames are handed to every session's client.
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "devservice/testing/chat_socket.h"
#include "session/tests/session_fixture.h"

namespace corvane::session::testing {

struct Person {
  HostSet hosts;
  std::shared_ptr<ChatSession> session;
  std::unique_ptr<devservice::testing::ChatLink> link;

  [[nodiscard]] const std::shared_ptr<chat::ChatClient>& client() const { return session->client(); }
};

struct PeopleOnService : SessionOnService {
  std::deque<std::unique_ptr<Person>> people;

  devservice::ChatService& service() { return test.service(); }

  // A session for a new device of `user`, its socket connected; the test fails when it cannot.
  Person& person(const std::string& user) {
    auto made = std::make_unique<Person>();
    made->hosts = hosts_for(user);
    auto opened = open(made->hosts);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().reason);
    if (opened) {
      made->session = *opened;
      made->link = std::make_unique<devservice::testing::ChatLink>(test.shared(), made->client());
      const std::string query = run(ChatSession::connect_query(made->session));
      EXPECT_TRUE(made->link->connect(query).has_value());
    }
    people.push_back(std::move(made));
    return *people.back();
  }

  void pump() {
    for (const auto& one : people) {
      if (one->link) one->link->pump();
    }
  }
  void settle() {
    for (int round = 0; round < 1000; ++round) {
      const std::size_t steps = loop.run_until_idle();
      pump();
      if (steps == 0 && loop.run_until_idle() == 0) break;
    }
  }
  // Runs `task` to its end, delivering the service's frames as it goes.
  template <class T>
  T drive(async::Task<T> task) {
    auto future = loop.spawn(std::move(task));
    settle();
    EXPECT_TRUE(future.ready());
    if constexpr (std::is_void_v<T>) {
      EXPECT_TRUE(future.take().has_value());
    } else {
      return std::move(future.take().value());
    }
  }

  // Every request the service saw whose path starts with `prefix`.
  std::size_t requests_to(const std::string& prefix) {
    std::size_t count = 0;
    for (const devservice::SeenRequest& seen : service().requests()) {
      if (seen.path.starts_with(prefix)) ++count;
    }
    return count;
  }
};

}  // namespace corvane::session::testing
