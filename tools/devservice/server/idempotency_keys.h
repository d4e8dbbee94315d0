#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "devservice/logic/http.h"

// Answers remembered by "Idempotency-Key": a client that repeats a changing request (its first
// answer lost on the way) gets the first answer again, and nothing is done twice.
namespace corvane::devservice::server {

class IdempotencyKeys {
 public:
  static constexpr std::int64_t kKeptMs = 24LL * 3600 * 1000;

  // POST, PUT, PATCH and DELETE take a key; reads do not.
  static bool takes_key(std::string_view method);

  // The answer to a request carrying `key`: none for a key this user has not used (or used more
  // than 24 h before `now_ms`); the first answer for a repeat of the same method and path; 422
  // {"code":"IDEMPOTENCY_KEY_REUSED"} for the key on another method or path.
  std::optional<HttpResponse> answer_for(const std::string& user, const std::string& key, std::string_view method,
                                         std::string_view path, std::int64_t now_ms);
  void remember(const std::string& user, const std::string& key, std::string_view method, std::string_view path,
                HttpResponse answer, std::int64_t at_ms);

  [[nodiscard]] std::size_t size() const noexcept { return kept_.size(); }

 private:
  struct Kept {
    std::string method;
    std::string path;
    HttpResponse answer;
    std::int64_t at_ms = 0;
  };
  void forget_older_than(std::int64_t now_ms);

  std::map<std::pair<std::string, std::string>, Kept> kept_;  // by user and key
};

}  // namespace corvane::devservice::server
