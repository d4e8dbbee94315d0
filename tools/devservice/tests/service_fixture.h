#pragma once

// A test against the in-process service through its HTTP handler, as registered devices call it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devservice/logic/chat_service.h"
#include "devservice/testing/test_service.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {

class ServiceTest : public ::testing::Test {
 protected:
  ChatService& service() { return test_.service(); }
  std::int64_t now() { return test_.clock().now_ms(); }

  // `caller`'s request, with its bearer token. Two overloads rather than an optional body with a
  // default: GCC 12 at -O1 takes the moved-from empty optional for an uninitialised string.
  HttpResponse call(const ClientDevice& caller, std::string_view method, const std::string& path) {
    return service().handle(method, path, bearer(caller.token), std::nullopt);
  }
  HttpResponse call(const ClientDevice& caller, std::string_view method, const std::string& path, std::string body) {
    return service().handle(method, path, bearer(caller.token), std::optional<std::string>(std::move(body)));
  }

  TestService test_;
};

}  // namespace corvane::devservice::testing
