/*
 * Keeps answers in a map under user and key, each with its request's method, path and time. A
 * lookup first sweeps out old entries, then compares method and path, so an entry answers only a
 * repeat of the request it was kept for. remember() does neither: it replaces whatever the pair
 * held.
 */
#include "devservice/server/idempotency_keys.h"

#include <iterator>

namespace corvane::devservice::server {

bool IdempotencyKeys::takes_key(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

void IdempotencyKeys::forget_older_than(std::int64_t now_ms) {
  // An entry kept at 1000 goes once now_ms reaches 86401000: at exactly 24 hours it is already too
  // old.
  std::erase_if(kept_, [now_ms](const auto& entry) { return now_ms - entry.second.at_ms >= kKeptMs; });
}

std::optional<HttpResponse> IdempotencyKeys::answer_for(const std::string& user, const std::string& key,
                                                        std::string_view method, std::string_view path,
                                                        std::int64_t now_ms) {
  forget_older_than(now_ms);
  const auto found = kept_.find({user, key});
  if (found == kept_.end()) return std::nullopt;
  if (found->second.method != method || found->second.path != path) {
    return HttpResponse{422,
                        R"({"code":"IDEMPOTENCY_KEY_REUSED","error":"this idempotency key was used for another request"})"};
  }
  return found->second.answer;
}

void IdempotencyKeys::remember(const std::string& user, const std::string& key, std::string_view method,
                               std::string_view path, HttpResponse answer, std::int64_t at_ms) {
  kept_.insert_or_assign({user, key}, Kept{std::string(method), std::string(path), std::move(answer), at_ms});
}

}  // namespace corvane::devservice::server
