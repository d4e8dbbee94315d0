// Renewing this device's certificate before it expires.
#include <string>
#include <utility>

#include "chat/certificate_check.h"
#include "chat/chat_client.h"
#include "chat/clock_math.h"
#include "chat/records_store.h"
#include "chat/requests.h"
#include "chat/store_access.h"
#include "crypto/ed25519.h"
#include "groupbase/iso_time.h"
#include "json/read.h"
#include "keys/base64.h"

namespace corvane::chat {
namespace {

// A certificate is renewed once it expires within 30 days.
constexpr std::int64_t kRenewWithinMs = 2'592'000'000;
// A certificate renewed less than this long ago is not renewed again before it has expired: a
// service that issues certificates due at once would otherwise have every send and connect renew,
// drop every room engine and top the key packages up.
constexpr std::int64_t kRenewAgainAfterMs = 3'600'000;

// The answer of POST "/devices/{id}/renew".
struct Renewed {
  groupbase::SignedCertificate certificate;

  static constexpr auto json_record() {
    return json::record("Renewed", json::field("certificate", &Renewed::certificate));
  }
};

}  // namespace

async::Task<Result<void>> ChatClient::renew_if_due() {
  Identity me = device_->me();
  const std::int64_t now = this->now();
  // An expiry that does not read counts as long gone.
  const std::int64_t expires_at = groupbase::iso_millis(me.certificate.cert.expires_at).value_or(0);
  const std::int64_t left = saturating_sub(expires_at, now);
  if (left > kRenewWithinMs) co_return Result<void>{};
  if (left > 0 && renewed_.load(std::memory_order_acquire) &&
      saturating_sub(now, renewed_at_.load(std::memory_order_acquire)) < kRenewAgainAfterMs) {
    co_return Result<void>{};
  }

  const std::string proof = renew_proof_bytes(product_, me.id, now);
  auto signature = crypto::ed25519_sign(me.seed.view(), crypto::as_bytes(proof));
  if (!signature) co_return std::unexpected(Error(signature.error()));
  json::Value::Object body;
  body.emplace("ts", now);
  body.emplace("sig", keys::to_b64url(*signature));
  auto response = co_await send_json("POST", "/devices/" + me.id + "/renew", json::Value(std::move(body)));
  if (!response) co_return std::unexpected(std::move(response.error()));
  // A refusal keeps the old certificate; the next call asks again.
  if (!response->ok()) co_return Result<void>{};
  auto renewed = parse_answer<Renewed>(response->body);
  if (!renewed) co_return std::unexpected(std::move(renewed.error()));

  // A certificate for another device, key or organisation, or one the organisation did not sign,
  // would make every later open fail: it counts as a refusal.
  const auto signature_key = crypto::ed25519_public_key(me.seed.view());
  if (!signature_key || !certificate_checks_out(renewed->certificate, authority_, me.id, *signature_key)) {
    co_return Result<void>{};
  }

  device_->replace_certificate(renewed->certificate);
  renewed_at_.store(now, std::memory_order_release);
  renewed_.store(true, std::memory_order_release);
  if (auto device = stored::read_json<StoredDevice>(*store_, "device")) {
    device->certificate = std::move(renewed->certificate);
    if (auto written = stored::write_json(*store_, "device", *device); !written) {
      co_return std::unexpected(std::move(written.error()));
    }
  }
  engines_.clear();
  // New key packages carry the new certificate; a failure here is tried again at the next top-up.
  [[maybe_unused]] auto topped = co_await top_up_key_packages();
  co_return Result<void>{};
}

}  // namespace corvane::chat
