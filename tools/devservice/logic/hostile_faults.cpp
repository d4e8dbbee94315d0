// The levers of a broken or hostile service: what the client must survive without waiting for ever,
// stalling its rooms or growing without bound.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "devservice/logic/chat_service.h"
#include "devservice/logic/service_state.h"

namespace corvane::devservice {

void ChatService::set_empty_pages(std::string_view room, std::uint64_t pages) {
  const std::lock_guard lock(mutex_);
  state_->hostile.empty_pages.insert_or_assign(std::string(room), pages);
}

void ChatService::set_commit_at_offset(std::int64_t ms) {
  const std::lock_guard lock(mutex_);
  state_->hostile.commit_at_offset_ms = ms;
}

void ChatService::set_refuse_stocking(std::optional<std::uint16_t> status) {
  const std::lock_guard lock(mutex_);
  state_->hostile.refuse_stocking = status;
}

}  // namespace corvane::devservice
