#pragma once
// Test helpers: core messages as a room log receives them, and a fixed clock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/bridge/SessionRecords.h"
#include "app/model/values/IsoDate.h"

namespace corvane::app::model::testing {

// The clock's now in every test: 2026-12-14T04:00:00Z.
inline Instant fixedNow() {
  using namespace std::chrono;
  return sys_days{2026y / 12 / 14} + 4h;
}

// One message; `payloadJson` absent makes it unreadable on this device.
inline bridge::ChatMessage message(std::uint64_t seq, std::string user, std::string msgId,
                                   std::optional<std::string> payloadJson,
                                   std::string at = "2026-12-14T03:00:00.000Z") {
  bridge::ChatMessage m;
  m.room = "r1";
  m.seq = seq;
  m.epoch = 1;
  m.sender = "dev-" + user;
  m.user = std::move(user);
  m.msgId = std::move(msgId);
  m.at = std::move(at);
  m.payloadJson = std::move(payloadJson);
  return m;
}

inline std::string text(const std::string& body) { return R"({"kind":"message","text":")" + body + R"("})"; }
inline std::string edit(const std::string& target, const std::string& body) {
  return R"({"kind":"edit","target":")" + target + R"(","text":")" + body + R"("})";
}
inline std::string deletion(const std::string& target) { return R"({"kind":"delete","target":")" + target + R"("})"; }
inline std::string reaction(const std::string& target, const std::string& emoji, bool on) {
  return R"({"kind":"reaction","target":")" + target + R"(","emoji":")" + emoji + R"(","on":)" +
         (on ? "true" : "false") + "}";
}

}  // namespace corvane::app::model::testing
