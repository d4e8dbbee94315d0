#pragma once

// Chat sessions over chat clients opened against the in-process service: the devices of
// chat_e2e_fixture.h, each wrapped in the object the application holds, with what the linking and
// key tests set up and read back.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/account.h"
#include "account/account_status.h"
#include "chat_e2e_fixture.h"
#include "ffi_types/values.h"
#include "json/write.h"
#include "keys/base64url.h"
#include "keys/personal_key.h"
#include "session/chat_session.h"

namespace corvane::devservice::testing {

struct SessionDevice {
  ChatDevice* device = nullptr;
  std::shared_ptr<session::ChatSession> session;

  [[nodiscard]] account::Account& account() const { return device->client->shared().account; }
  [[nodiscard]] account::testing::FaultyStore& store() const { return *device->store; }
  [[nodiscard]] std::string id() const { return device->id(); }
};

struct SessionOnService : ChatOnService {
  // A new device of `user`, opened, connected and wrapped in a session.
  SessionDevice session_device(const std::string& user) {
    ChatDevice& made = device(user);
    return {&made, std::make_shared<session::ChatSession>(made.client)};
  }

  // The next GET "/account" is answered with this status for `user`.
  void answer_status_next(const std::string& user, std::optional<account::PersonalStatus> personal) {
    account::AccountStatus status;
    status.stage = "final";
    status.person = user;
    status.personal = std::move(personal);
    service().fail_next("/account", 200, json::to_json(status));
  }

  // Replaces what the device holds: its personal key (none, or a new one of `version`, classic or
  // not) and, unless told otherwise, keeps its membership keys.
  static void hold_personal(const SessionDevice& device, std::optional<std::uint64_t> version, bool classic) {
    for (const std::string& key : device.store().list("account:personal")) ASSERT_TRUE(device.store().remove(key));
    if (!version) return;
    auto key = keys::new_personal_key(*version, !classic);
    ASSERT_TRUE(key);
    ASSERT_TRUE(device.account().set_personal(*key));
  }
  static void forget_memberships(const SessionDevice& device) {
    for (const std::string& key : device.store().list("account:membership:")) ASSERT_TRUE(device.store().remove(key));
  }

  // The bodies of the requests made to `path` (without its query), in order.
  std::vector<std::optional<std::string>> bodies(const std::string& method, const std::string& path) {
    std::vector<std::optional<std::string>> out;
    for (const SeenRequest& seen : service().requests()) {
      if (seen.method == method && seen.path.substr(0, seen.path.find('?')) == path) out.push_back(seen.body);
    }
    return out;
  }
  std::size_t request_count() { return service().requests().size(); }

  // The person's personal key as the service holds it.
  std::optional<account::PersonalStatus> published_personal(const SessionDevice& device) {
    auto status = run(device.account().fetch_status());
    EXPECT_TRUE(status) << (status ? "" : status.error().message());
    return status ? status->personal : std::nullopt;
  }
};

inline ffi_types::NativeError native(ffi_types::NativeError::Kind kind, std::string reason, std::uint16_t status = 0) {
  return {kind, status, std::move(reason)};
}

}  // namespace corvane::devservice::testing
