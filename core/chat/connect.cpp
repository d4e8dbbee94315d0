// The signed query that opens the socket, the signed texts, and the room cursor.
#include <string>

#include "chat/chat_client.h"
#include "chat/store_access.h"
#include "crypto/ed25519.h"
#include "keys/base64.h"

namespace corvane::chat {
namespace {

std::string signed_text(std::string_view first_line, std::string_view product, std::string_view device,
                        std::int64_t time) {
  std::string text(first_line);
  text.append("\n").append(product).append("\n").append(device).append("\n").append(std::to_string(time));
  return text;
}

}  // namespace

std::string connect_proof_bytes(std::string_view product, std::string_view device, std::int64_t time) {
  return signed_text("corvane-chat connect v1", product, device, time);
}

std::string renew_proof_bytes(std::string_view product, std::string_view device, std::int64_t time) {
  return signed_text("corvane-chat renew v1", product, device, time);
}

async::Task<std::string> ChatClient::connect_query() {
  requests_.reopen();
  // The socket opens with the certificate it has when renewal fails.
  [[maybe_unused]] auto renewed = co_await renew_if_due();
  const Identity me = device_->me();
  const std::int64_t time = now();
  // The seed was checked to be 32 bytes when the client opened, so signing cannot fail.
  auto signature = crypto::ed25519_sign(me.seed.view(), crypto::as_bytes(connect_proof_bytes(product_, me.id, time)));
  const std::string sig = signature ? keys::to_b64url(*signature) : std::string();
  co_return "device=" + me.id + "&ts=" + std::to_string(time) + "&sig=" + sig;
}

Result<void> ChatClient::set_cursor(std::string_view room, std::uint64_t seq) {
  const std::string key = "room:" + std::string(room) + ":cursor";
  const std::uint64_t stored_seq = stored::read_number(*store_, key).value_or(0);
  if (stored_seq >= seq) return {};
  return stored::write_number(*store_, key, seq);
}

}  // namespace corvane::chat
