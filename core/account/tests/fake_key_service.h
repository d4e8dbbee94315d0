#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "account/account_status.h"
#include "account/records_account.h"
#include "account/records_status.h"
#include "async/testing/fake_transport.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"

// A scripted stand-in for the chat service's account keys: it answers the key set-up's requests
// from a little state of its own (the status, the published member keys, the membership list) and
// takes in what is published, so that each run sees the service's view of the run before. A request
// named in `failures` gets that outcome instead and changes nothing; one named in `lost` is taken in
// as usual but its answer never arrives (the device sees a transport failure). `bodies` holds one
// entry per request (null for a request without a body or one that failed).
namespace corvane::account::testing {

struct FakeKeyService {
  using HttpAnswer = async::testing::HttpAnswer;
  using RecordedRequest = async::testing::RecordedRequest;

  std::string user = "alice";
  std::string person = "Alice A";
  bool is_admin = false;
  std::set<std::string> linked_devices;
  std::optional<PersonalStatus> personal;
  std::optional<MembershipStatus> membership;
  std::optional<OrgRecoveryStatus> org_recovery;
  std::map<std::string, PublishedKey> member_keys;               // the current key of each user
  std::vector<MembershipRecord> memberships;                     // GET /account/memberships
  std::map<std::string, async::testing::FetchOutcome> failures;  // "METHOD path" -> given instead
  std::set<std::string> lost;                                    // "METHOD path": taken in, answer lost
  std::vector<json::Value> bodies;                               // every request body, as read, in order

  static std::string text(const json::Value& body, const char* key) {
    const json::Value* found = body.find(key);
    return found && found->as_text() ? *found->as_text() : std::string();
  }
  static std::uint64_t number(const json::Value& body, const char* key) {
    const json::Value* found = body.find(key);
    return found && found->as_unsigned() ? *found->as_unsigned() : 0;
  }

  [[nodiscard]] AccountStatus status(const std::string& device) const {
    AccountStatus out;
    out.stage = "final";
    out.person = person;
    out.personal = personal;
    out.membership = membership;
    out.org_recovery = org_recovery;
    out.is_admin = is_admin;
    out.linked = linked_devices.contains(device);
    out.recovery_delay.hours = 72;
    return out;
  }

  async::testing::FetchOutcome handle(const RecordedRequest& request) {
    if (const auto failure = failures.find(request.method + " " + request.path); failure != failures.end()) {
      bodies.emplace_back();
      return failure->second;
    }
    if (lost.contains(request.method + " " + request.path)) {
      (void)answer(request);
      return std::unexpected(async::testing::HttpFailure{"the answer was lost"});
    }
    return answer(request);
  }

  HttpAnswer answer(const RecordedRequest& request) {
    const std::string name = request.method + " " + request.path;
    json::Value body;
    if (request.body) {
      auto parsed = json::parse_json_value(*request.body);
      EXPECT_TRUE(parsed.has_value()) << name;
      if (parsed) body = std::move(*parsed);
    }
    bodies.push_back(body);

    const std::string account_prefix = "/account?device=";
    const std::string member_key_prefix = "/account/member-key?user=";
    if (request.method == "GET" && request.path.starts_with(account_prefix)) {
      return {200, json::to_json(status(request.path.substr(account_prefix.size())))};
    }
    if (request.method == "GET" && request.path.starts_with(member_key_prefix)) {
      const auto found = member_keys.find(request.path.substr(member_key_prefix.size()));
      if (found == member_keys.end()) return {404, R"({"message":"no such member"})"};
      return {200, json::to_json(found->second)};
    }
    if (name == "PUT /account/personal") {
      personal = PersonalStatus{
          number(body, "version"), text(body, "publicKey"), body.find("lockedByRecovery") != nullptr, {}};
      return {200, "{}"};
    }
    if (name == "PUT /account/membership") {
      MembershipStatus next{number(body, "version"),
                            text(body, "publicKey"),
                            text(body, "signingKey"),
                            text(body, "signedBy"),
                            text(body, "sig"),
                            text(body, "lockedToPersonal"),
                            number(body, "personalVersion"),
                            std::nullopt};
      if (body.find("orgRecoveryVersion")) next.org_recovery_version = number(body, "orgRecoveryVersion");
      member_keys[user] = PublishedKey{user, next.version, next.public_key, next.signing_key, next.signed_by, next.sig};
      membership = std::move(next);
      return {200, "{}"};
    }
    if (request.method == "POST" && request.path.starts_with("/devices/") && request.path.ends_with("/links")) {
      linked_devices.insert(text(body, "device"));
      return {200, "{}"};
    }
    if (name == "PUT /org/recovery-key") {
      const json::Value* grant = body.find("grant");
      OrgRecoveryStatus next{number(body, "version"),
                             text(body, "publicKey"),
                             text(body, "signedBy"),
                             text(body, "sig"),
                             std::nullopt,
                             {},
                             0,
                             false};
      if (grant) next.grant = Grant{number(*grant, "membershipVersion"), text(*grant, "sealed")};
      org_recovery = std::move(next);
      return {200, "{}"};
    }
    if (name == "GET /account/memberships") {
      json::Value::Array list;
      for (const MembershipRecord& entry : memberships) {
        auto read = json::parse_json_value(json::to_json(entry));
        if (read) list.push_back(std::move(*read));
      }
      json::Value::Object answer;
      answer.emplace("memberships", std::move(list));
      return {200, json::to_json(json::Value(std::move(answer)))};
    }
    if (name == "POST /account/membership/relock") {
      for (MembershipRecord& entry : memberships) {
        if (entry.org == text(body, "org") && entry.version == number(body, "version")) {
          entry.personal_version = number(body, "personalVersion");
          entry.locked_to_personal = text(body, "lockedToPersonal");
        }
      }
      return {200, "{}"};
    }
    return {404, R"({"error":"not found"})"};
  }
};

}  // namespace corvane::account::testing
