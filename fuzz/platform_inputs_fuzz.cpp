// Feeds arbitrary text to the platform readers of outside input; the first byte picks the reader:
// a stored error report, the update feed (decoded, then judged by a verifier), a crash file, a push
// registration record, a notification payload or a link through the routers. Each must read or
// refuse cleanly; what reads must write text that reads back the same.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/kit/http/Base64URL.h"
#include "app/platform/ClientErrorReport.h"
#include "app/platform/CrashFile.h"
#include "app/platform/DeepLinkRouter.h"
#include "app/platform/NotificationRouter.h"
#include "app/platform/PushRegistration.h"
#include "app/platform/UpdateError.h"
#include "app/platform/UpdateFeed.h"
#include "app/platform/UpdateVerifier.h"

using namespace corvane::app::platform;

namespace {

// A verifier with a key made once per run.
const UpdateVerifier& verifier() {
  static const UpdateVerifier made = [] {
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                   EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    EVP_PKEY_keygen_init(context.get());
    EVP_PKEY_keygen(context.get(), &raw);
    corvane::app::kit::Bytes publicKey(32);
    std::size_t length = publicKey.size();
    EVP_PKEY_get_raw_public_key(raw, publicKey.data(), &length);
    EVP_PKEY_free(raw);
    return UpdateVerifier("chat", {corvane::app::kit::Base64URL::encode(publicKey)}, "example.com");
  }();
  return made;
}

void report(std::string_view text) {
  const auto first = ClientErrorReport::decode(text);
  if (!first) return;
  const auto second = ClientErrorReport::decode(first->json());
  if (!second || !(*second == *first)) std::abort();
  const auto limited = first->limited();
  if (limited.message.size() > first->message.size() || limited.platform != first->platform) std::abort();
  if (!ClientErrorReport::decode(limited.json())) std::abort();
}

void feed(std::string_view text) {
  try {
    const UpdateFeed first = UpdateFeed::decode(text);
    (void)verifier().verify(first);
    const UpdateFeed second = UpdateFeed::decode(first.json());
    if (!(second == first)) std::abort();
  } catch (const UpdateFeedDecodingError&) {
  }
}

void crash(std::string_view text) {
  const auto read = CrashFile::parse(text);
  if (!read) return;
  (void)read->summary();
  if (read->callStackJSON && nlohmann::json::parse(*read->callStackJSON, nullptr, false).is_discarded()) std::abort();
}

void registration(std::string_view text) {
  const auto first = PushRegistration::decode(text);
  if (!first) return;
  const auto second = PushRegistration::decode(first->json());
  if (!second || !(*second == *first)) std::abort();
}

// A routed payload's route sees every text member of it, and only those.
void payload(std::string_view text) {
  const auto value = corvane::app::kit::JSONValue::tryParse(text);
  const auto* object = value ? value->objectValue() : nullptr;
  if (object == nullptr) return;
  const NotificationRouter<std::size_t> router({{"message", [object](const FlatPayload& flat) -> std::optional<std::size_t> {
                                                   if (flat.size() != object->size() || flat.at("type") != "message") std::abort();
                                                   return flat.size();
                                                 }}});
  const auto routed = router.route(*object);
  const auto type = object->find("type");
  const bool named = type != object->end() && type->second.stringValue() == "message";
  if (routed.has_value() != named) std::abort();
}

// A link routed on "chat.example" starts with "https://" and holds that host after "//".
void link(std::string_view text) {
  const DeepLinkRouter<std::string> router(
      "chat.example", {{"/r/", [](const std::string& whole) -> std::optional<std::string> { return whole; }},
                       {"", [](const std::string&) -> std::optional<std::string> { return std::string("any"); }}});
  const std::string whole(text);
  const auto routed = router.route(whole);
  if (!routed) return;
  if (!whole.starts_with("https://") || whole.find("chat.example") == std::string::npos) std::abort();
  if (*routed != "any" && *routed != whole) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0: report(text); break;
    case 1: feed(text); break;
    case 2: crash(text); break;
    case 3: registration(text); break;
    case 4: payload(text); break;
    default: link(text); break;
  }
  return 0;
}
