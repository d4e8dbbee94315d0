// Keeping the service's stock of this device's key packages topped up.
#include "chat/key_package_stock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "chat/requests.h"
#include "chat/store_access.h"
#include "groupbase/suite.h"
#include "keys/base64.h"

namespace corvane::chat {
namespace {

// The stock is topped up when the service holds this many or fewer, by kTopUpCount.
constexpr std::uint64_t kLowStock = 4;
constexpr int kTopUpCount = 20;
// While the device keeps this many key packages (uploaded and not yet used by a Welcome), it makes
// no more: a service that keeps reporting a low stock, or refuses the uploads, would otherwise
// grow the stored set at every top-up until it no longer loads. Ten top-ups' worth; expired ones
// are dropped first, so the stock comes back once they run out (84 days).
constexpr std::size_t kMaxKeptKeyPackages = 200;

}  // namespace

Result<room::KeyPackages> KeyPackageStock::load() const {
  std::optional<crypto::SecretBytes> state = stored::read_bytes(*store_, stored::kKeyPackagesKey);
  if (!state) return room::KeyPackages::create();
  auto loaded = room::KeyPackages::load(state->view());
  if (!loaded) return std::unexpected(Error(std::move(loaded.error())));
  return std::move(*loaded);
}

async::Task<Result<void>> KeyPackageStock::top_up(groupbase::Suite suite) {
  const std::string device_path = "/devices/" + device_().device;
  auto device = co_await get(*transport_, device_path);
  if (!device) co_return std::unexpected(std::move(device.error()));
  if (device->ok()) {
    auto record = parse_answer<json::Value>(device->body);
    if (!record) co_return std::unexpected(std::move(record.error()));
    const json::Value* available = record->find("availableKeyPackages");
    const std::uint64_t* count = available ? available->as_unsigned() : nullptr;
    if (count && *count > kLowStock) co_return Result<void>{};
  }

  json::Value::Array uploads;
  {
    // Another writer of the stored set (a Welcome join, a second top-up) waits, so that neither
    // drops private keys the other has just stored.
    async::AsyncMutex::Guard guard = co_await lock_.lock();
    auto packages = load();
    if (!packages) co_return std::unexpected(std::move(packages.error()));
    const room::Device me = device_();
    const std::uint64_t now_seconds =
        static_cast<std::uint64_t>(std::max<std::int64_t>(transport_->now(), 0)) / 1000;
    const std::size_t dropped = packages->drop_expired(now_seconds);
    if (packages->count() >= kMaxKeptKeyPackages) {
      if (dropped > 0) {
        if (auto written = stored::write_bytes(*store_, stored::kKeyPackagesKey, packages->save()); !written) {
          co_return std::unexpected(std::move(written.error()));
        }
      }
      co_return Result<void>{};
    }
    for (int i = 0; i < kTopUpCount; ++i) {
      auto made = packages->generate(me, suite, now_seconds);
      if (!made) co_return std::unexpected(Error(std::move(made.error())));
      uploads.emplace_back(keys::to_b64url(*made));
    }
    // The private keys are stored before the public parts leave the device.
    if (auto written = stored::write_bytes(*store_, stored::kKeyPackagesKey, packages->save()); !written) {
      co_return std::unexpected(std::move(written.error()));
    }
  }

  json::Value::Object body;
  body.emplace("keyPackages", std::move(uploads));
  // The answer's status is not examined: a refused upload is tried again at the next top-up.
  auto uploaded = co_await send_json(*transport_, "POST", device_path + "/key-packages", json::Value(std::move(body)));
  if (!uploaded) co_return std::unexpected(std::move(uploaded.error()));
  co_return Result<void>{};
}

}  // namespace corvane::chat
