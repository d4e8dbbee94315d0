/*
 * Builds a two-person chat room through a small set of callables, so that the same setup runs
 * against a bare service or a journaled one. The two calls_of overloads wrap either kind of
 * service, and make_relay_room then drives the callables in a fixed order: register both devices,
 * create the room, create the group locally, and commit it over a socket opened by the sender's
 * device. The result carries the room id, the epoch and both device seeds, from which later
 * connect queries are signed and send frames are written. The callables hold a reference to the
 * service, so the service must outlive them.
 */
#include "devservice/server/testing/relay_room.h"

#include <map>
#include <memory>
#include <utility>

#include "crypto/ed25519.h"
#include "crypto/random.h"
#include "devservice/logic/proofs.h"
#include "devservice/logic/wire.h"
#include "devservice/server/journaled_service.h"
#include "groupbase/certificate.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"
#include "room/room.h"

namespace corvane::devservice::server::testing {
namespace {

// Only the public key is posted; the seed stays in the returned device. The service assigns the
// id, so it is empty until the answer has been read. A status other than 201 and a body that
// cannot be read give the same error text, which includes the answer's body.
std::expected<std::pair<RegisteredDevice, groupbase::SignedCertificate>, std::string> register_device(
    const ServiceCalls& calls, const std::string& user) {
  RegisteredDevice device{user, {}, crypto::ed25519_new_seed()};
  const auto key = crypto::ed25519_public_key(device.seed.view()).value();
  const std::string body = R"({"signatureKey":")" + keys::to_b64url(key) + "\"}";
  const HttpResponse answer = calls.call(user, "POST", "/devices", body);
  if (answer.status != 201) return std::unexpected("registering " + user + ": " + answer.body);
  auto registered = json::read<wire::Registered>(answer.body);
  if (!registered) return std::unexpected("registering " + user + ": " + answer.body);
  device.id = registered->device;
  return std::pair{std::move(device), std::move(registered->certificate)};
}

// The epoch is fixed at 0 because make_relay_room creates the group at RoomEpoch{0} and this is
// its first commit. The envelopes are empty because the sender's device is alone in the group.
std::string commit_frame(const std::string& room, const room::CommitOutput& output, const crypto::Bytes& group_info0) {
  json::Value::Array records;
  for (const crypto::Bytes& record : output.key_records) records.emplace_back(keys::to_b64url(record));
  json::Value::Object body{{"commit", keys::to_b64url(output.commit)},
                           {"envelopes", json::Value::Array{}},
                           {"groupInfo", keys::to_b64url(output.group_info)},
                           {"groupInfo0", keys::to_b64url(group_info0)},
                           {"keyRecords", std::move(records)}};
  return json::json_text(json::Value::Object{
      {"body", std::move(body)}, {"epoch", 0}, {"id", "found"}, {"room", room}, {"type", "commit"}});
}

}  // namespace

ServiceCalls calls_of(ChatService& service) {
  // Held by shared_ptr so that copies of the returned `calls` use one token map, which lives as
  // long as the last of them. A map captured by value would be copied along, and each copy would
  // sign users in again.
  auto tokens = std::make_shared<std::map<std::string, std::string>>();
  ServiceCalls calls;
  calls.call = [&service, tokens](const std::string& user, std::string_view method, std::string_view path,
                                  std::optional<std::string_view> body) {
    auto found = tokens->find(user);
    // A failed sign-in is kept as an empty token and used for that user's later calls too, so it
    // shows only in the answers to those calls.
    if (found == tokens->end()) found = tokens->emplace(user, service.sign_in(user).value_or("")).first;
    return service.handle(method, path, {{"Authorization", "Bearer " + found->second}}, body);
  };
  calls.connect = [&service](std::string_view query) { return service.connect(query); };
  calls.receive = [&service](ConnectionId id, std::string_view frame) { service.receive(id, frame); };
  calls.take = [&service](ConnectionId id) { return service.take_frames(id); };
  calls.drop = [&service](ConnectionId id) { service.drop(id); };
  return calls;
}

// Requests name the user directly here, so there is no sign-in and no token map. Requests,
// connecting, receiving and dropping go through the journaled wrapper, while frames are taken from
// the service inside it.
ServiceCalls calls_of(JournaledService& chat) {
  ServiceCalls calls;
  calls.call = [&chat](const std::string& user, std::string_view method, std::string_view path,
                       std::optional<std::string_view> body) { return chat.handle(user, method, path, {}, body); };
  calls.connect = [&chat](std::string_view query) { return chat.connect(query); };
  // The callable returns nothing, so the result is discarded; a caller learns how a frame fared
  // from what `take` gives next.
  calls.receive = [&chat](ConnectionId id, std::string_view frame) { (void)chat.receive(id, frame); };
  calls.take = [&chat](ConnectionId id) { return chat.service().take_frames(id); };
  calls.drop = [&chat](ConnectionId id) { chat.drop(id); };
  return calls;
}

// The signature covers the product, the device id and the time, so `ts` has to be the same
// `now_ms` that was signed. The text has no leading '?'.
std::string RegisteredDevice::connect_query(std::string_view product, std::int64_t now_ms) const {
  const auto signature = crypto::ed25519_sign(seed.view(), connect_proof(product, id, now_ms)).value();
  return "device=" + id + "&ts=" + std::to_string(now_ms) + "&sig=" + keys::to_b64url(signature);
}

// The ids come from `n` alone: 7 gives "s7" and "m7", so a caller wanting distinct messages must
// pass distinct numbers. The record is filler, and `record_bytes` counts it before base64, which
// makes the text in the frame about a third longer.
std::string RelayRoom::send_frame(std::uint64_t n, std::size_t record_bytes) const {
  const std::string record(record_bytes, 'r');
  return json::json_text(json::Value::Object{
      {"epoch", epoch},
      {"id", "s" + std::to_string(n)},
      {"msgId", "m" + std::to_string(n)},
      {"record",
       keys::to_b64url(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()))},
      {"room", room},
      {"type", "send"}});
}

// `service` must be the one behind `calls`, because the authority, sender key, suite and product
// are read from it directly. The first failing step ends the setup with a text naming it, and
// nothing done before is undone: a device registered by then stays registered.
std::expected<RelayRoom, std::string> make_relay_room(const ServiceCalls& calls, const ChatService& service,
                                                      const std::string& sender_user, const std::string& receiver_user,
                                                      std::int64_t now_ms) {
  auto sender = register_device(calls, sender_user);
  if (!sender) return std::unexpected(sender.error());
  auto receiver = register_device(calls, receiver_user);
  if (!receiver) return std::unexpected(receiver.error());
  const HttpResponse made =
      calls.call(sender_user, "POST", "/rooms", R"({"type":"group","members":[{"userId":")" + receiver_user + "\"}]}");
  const auto answer = json::parse_json_value(made.body);
  // Null both for a body that is not JSON and for one without a roomId. The pointer is used until
  // the return, so `answer` has to stay in scope.
  const std::string* room_id = answer ? answer->find_text("roomId") : nullptr;
  if (made.status != 201 || room_id == nullptr) return std::unexpected("making the room: " + made.body);

  // The sender's device founds the group alone: the service relays messages to the room's
  // members' devices, in the group or not.
  const room::Device device{sender_user, sender->first.id, sender->first.seed.clone(),
                            groupbase::encode_credential_identity(sender->second)};
  const crypto::SecretBytes group_id = crypto::random_bytes(32);
  auto room = room::Room::create(*room_id, device, service.authority(), groupbase::fixed_clock(now_ms),
                                 crypto::Bytes(group_id.view().begin(), group_id.view().end()),
                                 service.sender_public_key(), service.options().suite, room::RoomEpoch{0}, "full");
  if (!room) return std::unexpected("creating the group: " + room.error().message());
  // The frame carries two group infos: this one, of the group as created, and the one in the
  // commit's output. It is therefore read before `commit` is called.
  const auto group_info0 = room->group_info();
  if (!group_info0) return std::unexpected("group info: " + group_info0.error().message());
  room::CommitRequest request;
  request.rotate = true;
  request.now = now_ms;
  auto output = room->commit(request, {});
  if (!output) return std::unexpected("committing: " + output.error().message());

  auto connection = calls.connect(sender->first.connect_query(service.options().product, now_ms));
  if (!connection) return std::unexpected("connecting: " + connection.error().reason);
  // Emptied now so that the first frame of the next `take` is the answer to the commit, which the
  // check below relies on.
  calls.take(*connection);  // the presence list every connection starts with
  calls.receive(*connection, commit_frame(*room_id, *output, *group_info0));
  const std::vector<std::string> frames = calls.take(*connection);
  // Dropped before the answer is examined, so that the error returns below leave no connection
  // open.
  calls.drop(*connection);
  if (frames.empty() || frames.front().find("\"ack\"") == std::string::npos) {
    return std::unexpected("founding the group: " + (frames.empty() ? std::string("no answer") : frames.front()));
  }
  // The epoch handed on is the one the service holds after the commit, because send_frame writes
  // it into each frame.
  const auto founded = service.room(*room_id);
  if (!founded || !founded->has_group) return std::unexpected("the room has no group");
  return RelayRoom{*room_id, founded->epoch, std::move(sender->first), std::move(receiver->first)};
}

}  // namespace corvane::devservice::server::testing
