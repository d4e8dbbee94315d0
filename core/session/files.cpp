// Files: encrypted on this device, stored by the service as opaque bodies under a room, and
// shared by a file reference that holds the key. Ids go into request paths only after the id
// check; an id that fails it is the reference's fault, reported before any request.
#include <string>
#include <utility>

#include "account/link_ids.h"
#include "chat/chat_client.h"
#include "chat/json_argument.h"
#include "chat/requests.h"
#include "crypto/aead.h"
#include "crypto/secret_bytes.h"
#include "session/chat_session.h"
#include "session/chat_to_export.h"
#include "session/file_ref.h"

namespace corvane::session {
namespace {

using NativeError = ffi_types::NativeError;

NativeError native(NativeError::Kind kind, std::string reason) { return {kind, 0, std::move(reason)}; }

std::optional<NativeError> bad_room(const std::string& room) {
  if (account::is_path_id(room)) return std::nullopt;
  return native(NativeError::Kind::State, "room id isn't valid");
}

// The file id, when it may go into a path; State "file reference" otherwise.
std::expected<std::string, NativeError> path_file_id(std::string id) {
  if (!account::is_path_id(id)) return std::unexpected(native(NativeError::Kind::State, "file reference"));
  return id;
}

std::string files_path(const std::string& room) { return "/rooms/" + room + "/files"; }

// The refusal of an upload the service did not take: its "message" when the body has a text one.
NativeError upload_refusal(const account::Response& answer) {
  if (auto body = json::parse_json_value(answer.text())) {
    if (const std::string* message = body->find_text("message")) return native(NativeError::Kind::Refused, *message);
  }
  return native(NativeError::Kind::Refused, "upload failed (" + std::to_string(answer.status) + ")");
}

}  // namespace

async::Task<std::expected<std::string, NativeError>> ChatSession::upload_file(std::shared_ptr<ChatSession> self,
                                                                              std::string room, crypto::Bytes bytes,
                                                                              std::string name, std::string mime) {
  // The plaintext is kept only as secret bytes, wiped when the call ends.
  const crypto::SecretBytes plaintext(bytes);
  crypto::wipe(bytes.data(), bytes.size());
  if (auto refused = bad_room(room)) co_return std::unexpected(std::move(*refused));
  auto sealed = seal_file(plaintext.view());
  if (!sealed) co_return std::unexpected(native_error(sealed.error()));
  auto answer = co_await self->client_->uploads().upload(files_path(room), std::move(sealed->body));
  if (!answer) co_return std::unexpected(native_error(answer.error()));
  if (answer->status != 201) co_return std::unexpected(upload_refusal(*answer));
  auto body = chat::parse_answer<json::Value>(answer->body);
  if (!body) co_return std::unexpected(native_error(body.error()));
  const std::string* file_id = body->find_text("fileId");
  if (file_id == nullptr) co_return std::unexpected(native(NativeError::Kind::State, "upload failed (no id)"));
  co_return file_reference(*file_id, sealed->key.view(), name, plaintext.view(), mime);
}

async::Task<std::expected<crypto::Bytes, NativeError>> ChatSession::download_file(std::shared_ptr<ChatSession> self,
                                                                                  std::string room,
                                                                                  std::string file_ref_json) {
  if (auto refused = bad_room(room)) co_return std::unexpected(std::move(*refused));
  auto reference = chat::parse(file_ref_json, "file reference");
  if (!reference) co_return std::unexpected(native_error(reference.error()));
  auto id = file_ref_str(*reference, "fileId");
  if (!id) co_return std::unexpected(native_error(id.error()));
  auto file = path_file_id(std::move(*id));
  if (!file) co_return std::unexpected(std::move(file.error()));

  auto answer = co_await self->client_->get(files_path(room) + "/" + *file);
  if (!answer) co_return std::unexpected(native_error(answer.error()));
  if (answer->status == 404) {
    co_return std::unexpected(native(NativeError::Kind::Refused, "This file is no longer available."));
  }
  if (!answer->ok() || answer->body.size() < crypto::kAeadNonceSize) {
    co_return std::unexpected(
        native(NativeError::Kind::State, "download failed (" + std::to_string(answer->status) + ")"));
  }
  auto plaintext = open_file(answer->body, *reference);
  if (!plaintext) co_return std::unexpected(native_error(plaintext.error()));
  co_return crypto::Bytes(plaintext->begin(), plaintext->end());
}

async::Task<std::expected<void, NativeError>> ChatSession::delete_file(std::shared_ptr<ChatSession> self,
                                                                       std::string room, std::string file_id) {
  if (auto refused = bad_room(room)) co_return std::unexpected(std::move(*refused));
  auto file = path_file_id(std::move(file_id));
  if (!file) co_return std::unexpected(std::move(file.error()));
  auto answer = co_await self->client_->send_json("DELETE", files_path(room) + "/" + *file, std::nullopt);
  if (!answer) co_return std::unexpected(native_error(answer.error()));
  if (!answer->ok() && answer->status != 404) {
    co_return std::unexpected(
        native(NativeError::Kind::State, "delete failed (" + std::to_string(answer->status) + ")"));
  }
  co_return std::expected<void, NativeError>();
}

}  // namespace corvane::session
