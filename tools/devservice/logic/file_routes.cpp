// A room's stored files: opaque ciphertexts that members upload, fetch and delete. The service
// never sees a file's key; it keeps the bytes under the room and an id it makes.
#include <string>
#include <utility>

#include "account/link_ids.h"
#include "devservice/logic/service_state.h"
#include "json/write.h"

namespace corvane::devservice {
namespace {

HttpResponse upload(const RouteContext& context, const HttpRequest& request, const std::string& room) {
  // Only an absent body is refused; a body that is present but empty is stored as an empty file.
  if (!request.body) return refused(400, "the file's bytes are required");
  ServiceState& state = context.state;
  // The limit itself is still allowed: with a limit of 10, 10 bytes are stored and 11 get the 413.
  // Without a limit any size passes this test.
  if (state.upload_limit && request.body->size() > *state.upload_limit) {
    return {413, json::json_text(json::Value(json::Value::Object{{"message", "This file is too large."}}))};
  }
  // One counter serves all rooms, and deleting a file does not turn it back, so a deleted file's
  // id is not given out again.
  std::string id = "file-" + std::to_string(state.next_file++);
  state.files[room].insert_or_assign(id, *request.body);
  return {201, json::json_text(json::Value(json::Value::Object{{"fileId", id}}))};
}

}  // namespace

HttpResponse route_files(const RouteContext& context, const HttpRequest& request,
                         const std::vector<std::string_view>& parts, const std::string& room) {
  if (parts.size() == 3) return request.method == "POST" ? upload(context, request, room) : wrong_method();
  if (parts.size() != 4) return not_found();
  const std::optional<std::string> file = percent_decoded(parts[3]);
  // Checked after decoding, so the test sees the same characters that the lookup uses.
  if (!file || !account::is_path_id(*file)) return not_found();
  auto& stored = context.state.files[room];
  const auto found = stored.find(*file);
  if (request.method == "GET") return found == stored.end() ? not_found() : HttpResponse{200, found->second};
  // The method is judged before the file's existence: a PUT to an unknown file gets wrong_method,
  // a DELETE not_found.
  if (request.method != "DELETE") return wrong_method();
  if (found == stored.end()) return not_found();
  stored.erase(found);
  return {204, ""};
}

}  // namespace corvane::devservice

namespace corvane::devservice {

void ChatService::set_default_history_mode(std::string mode) {
  const std::lock_guard lock(mutex_);
  state_->default_history_mode = std::move(mode);
}

std::optional<std::string> ChatService::room_type(std::string_view room) const {
  const std::lock_guard lock(mutex_);
  const auto found = state_->room_types.find(room);
  if (found == state_->room_types.end()) return std::nullopt;
  return found->second;
}

// Holds for uploads from now on; files already stored stay, whatever their size. No value lifts
// the limit.
void ChatService::set_upload_limit(std::optional<std::size_t> bytes) {
  const std::lock_guard lock(mutex_);
  state_->upload_limit = bytes;
}

// An unknown room and an unknown file both give no value. The bytes are copied under the lock, so
// a later delete does not affect the caller's copy.
std::optional<std::string> ChatService::stored_file(std::string_view room, std::string_view file) const {
  const std::lock_guard lock(mutex_);
  const auto files = state_->files.find(room);
  if (files == state_->files.end()) return std::nullopt;
  const auto found = files->second.find(file);
  if (found == files->second.end()) return std::nullopt;
  return found->second;
}

}  // namespace corvane::devservice
