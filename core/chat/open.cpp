// Opening the client: the organisation, this device from the store or a new registration, then
// renewal, key packages and the account keys.
#include <string>
#include <utility>

#include "account/b64.h"
#include "account/link_ids.h"
#include "chat/certificate_check.h"
#include "chat/chat_client.h"
#include "chat/records_store.h"
#include "chat/requests.h"
#include "chat/store_access.h"
#include "crypto/ed25519.h"
#include "json/read.h"
#include "json/record.h"
#include "keys/base64.h"

namespace corvane::chat {
namespace {

constexpr std::string_view kDeviceKey = "device";
// The failure of a store that holds this device's data but no readable device record; the
// application offers to reset the device for it (its text begins as the store's own unreadable
// failures do).
constexpr std::string_view kUnreadableDevice =
    "This device's chat store can't be read: its device record is missing or damaged.";

// The answer of GET "/org".
struct Org {
  std::string org_id;
  std::string cert_public_key;    // base64url
  std::string sender_public_key;  // base64url

  static constexpr auto json_record() {
    return json::record("Org", json::field("orgId", &Org::org_id), json::field("certPublicKey", &Org::cert_public_key),
                        json::field("senderPublicKey", &Org::sender_public_key));
  }
};

// The answer of POST "/devices".
struct Registered {
  std::string device;
  groupbase::SignedCertificate certificate;

  static constexpr auto json_record() {
    return json::record("Registered", json::field("device", &Registered::device),
                        json::field("certificate", &Registered::certificate));
  }
};

Error unexpected_answer(std::string why) { return Error(account::AccountError::state("unexpected answer: " + why)); }

// Whether the store holds anything besides the "device" record. Everything else is written only
// after a device was stored, so a store like that without a readable record has lost this device's
// identity: a new registration would leave its rooms, keys and queued messages unreadable behind it.
bool holds_more_than_a_device(account::Store& store) {
  for (const std::string& key : stored::list(store, "")) {
    if (key != kDeviceKey) return true;
  }
  return false;
}

// Registers a new device and stores it under "device". The answer is checked before anything is
// stored: its id goes into request paths and its certificate must be this device's, or every
// later open would fail on it.
async::Task<Result<StoredDevice>> register_device(std::shared_ptr<account::Transport> transport,
                                                  std::shared_ptr<account::Store> store,
                                                  groupbase::CertificateAuthority authority, const Org& org) {
  crypto::SecretBytes seed = crypto::ed25519_new_seed();
  auto public_key = crypto::ed25519_public_key(seed.view());
  if (!public_key) co_return std::unexpected(Error(public_key.error()));
  json::Value::Object body;
  body.emplace("signatureKey", keys::to_b64url(*public_key));

  auto response = co_await send_json(*transport, "POST", "/devices", json::Value(std::move(body)));
  if (!response) co_return std::unexpected(std::move(response.error()));
  if (response->status != 201) {
    co_return std::unexpected(
        unavailable("device registration failed (" + std::to_string(response->status) + ")", response->status));
  }
  auto registered = parse_answer<Registered>(response->body);
  if (!registered) co_return std::unexpected(std::move(registered.error()));
  if (!account::is_path_id(registered->device)) co_return std::unexpected(unexpected_answer("device id isn't valid"));
  if (!certificate_checks_out(registered->certificate, authority, registered->device, *public_key)) {
    co_return std::unexpected(unexpected_answer("the certificate isn't this device's"));
  }

  std::string seed_text = keys::to_b64url(seed.view());
  StoredDevice device{registered->device,
                      registered->certificate.cert.user,
                      crypto::SecretBytes(crypto::as_bytes(seed_text)),
                      std::move(registered->certificate),
                      org.cert_public_key,
                      org.sender_public_key};
  crypto::wipe(seed_text.data(), seed_text.size());
  seed.clear();
  if (auto written = stored::write_json(*store, kDeviceKey, device); !written) {
    co_return std::unexpected(std::move(written.error()));
  }
  co_return device;
}

}  // namespace

async::Task<Result<std::shared_ptr<ChatClient>>> ChatClient::open(
    std::string product, std::shared_ptr<account::Transport> transport, std::shared_ptr<account::Store> store,
    std::shared_ptr<Events> events, std::shared_ptr<Uploads> uploads, bool cache_history) {
  // A stored id that could not go into a request path counts as unreadable, like any other value
  // of the wrong shape. A store that cannot say which device it belongs to fails before anything
  // is sent.
  std::optional<StoredDevice> device = stored::read_json<StoredDevice>(*store, kDeviceKey);
  if (device && !account::is_path_id(device->id)) device.reset();
  if (!device && holds_more_than_a_device(*store)) {
    co_return std::unexpected(Error::storage(std::string(kUnreadableDevice)));
  }

  auto org_response = co_await chat::get(*transport, "/org");
  if (!org_response) co_return std::unexpected(std::move(org_response.error()));
  if (!org_response->ok()) {
    co_return std::unexpected(
        unavailable("chat unavailable (" + std::to_string(org_response->status) + ")", org_response->status));
  }
  auto org = parse_answer<Org>(org_response->body);
  if (!org) co_return std::unexpected(std::move(org.error()));
  auto cert_key = account::b64::decode(org->cert_public_key, "certificate key");
  if (!cert_key) co_return std::unexpected(Error(std::move(cert_key.error())));
  auto sender_key = account::b64::decode(org->sender_public_key, "sender key");
  if (!sender_key) co_return std::unexpected(Error(std::move(sender_key.error())));
  groupbase::CertificateAuthority authority{product, org->org_id, std::move(*cert_key)};

  if (device) {
    if (device->certificate.cert.org != org->org_id || device->certificate.cert.product != product) {
      co_return std::unexpected(
          state("The device store belongs to another organization or product; use a separate store"));
    }
    // Every certificate and group this device trusts hangs on these keys: a service that names
    // others later is not followed. A device stored before they were kept takes today's.
    if (device->org_cert_key || device->org_sender_key) {
      if (device->org_cert_key != org->cert_public_key || device->org_sender_key != org->sender_public_key) {
        co_return std::unexpected(unexpected_answer("the organisation's keys changed"));
      }
    } else {
      device->org_cert_key = org->cert_public_key;
      device->org_sender_key = org->sender_public_key;
      if (auto written = stored::write_json(*store, kDeviceKey, *device); !written) {
        co_return std::unexpected(std::move(written.error()));
      }
    }
  } else {
    auto registered = co_await register_device(transport, store, authority, *org);
    if (!registered) co_return std::unexpected(std::move(registered.error()));
    device = std::move(*registered);
  }

  auto seed = account::b64::decode_secret(json::as_text(device->seed.view()), "seed");
  if (!seed) co_return std::unexpected(Error(std::move(seed.error())));
  if (seed->size() != crypto::kEd25519SeedSize) co_return std::unexpected(state("stored seed"));

  account::AccountContext context{
      product,   org->org_id, device->user, device->id, device->certificate.cert.signature_key,
      transport, store,       seed->clone()};
  Identity me{device->id, device->user, device->certificate, std::move(*seed)};
  auto client =
      std::make_shared<ChatClient>(std::move(product), std::move(authority), std::move(*sender_key), std::move(context),
                                   std::move(me), std::move(events), std::move(uploads), cache_history);

  if (auto renewed = co_await client->renew_if_due(); !renewed) co_return std::unexpected(std::move(renewed.error()));
  if (auto topped = co_await client->top_up_key_packages(); !topped) {
    co_return std::unexpected(std::move(topped.error()));
  }
  co_await client->refresh_account(std::nullopt);
  co_return client;
}

}  // namespace corvane::chat
