/*
 * Stores DPoP keys in the keychain as single binary values that carry their own label. `save`
 * packs label and key through `itemValue` and `load` undoes that layout, so the two have to change
 * together. Saving checks and writes under `saving_`; loading and removing take no lock.
 */
#include "app/kit/signin/KeychainDPoPKeyStore.h"

#include <algorithm>
#include <utility>

#include "app/kit/http/FailureText.h"
#include "app/kit/secrets/KeychainError.h"
#include "app/kit/signin/SignInLog.h"

namespace corvane::app::kit {

KeychainDPoPKeyStore::KeychainDPoPKeyStore(std::shared_ptr<Keychain> keychain) : keychain_(std::move(keychain)) {}

secure::SecretBuffer KeychainDPoPKeyStore::itemValue(std::string_view label, std::span<const std::uint8_t> data) {
  // One byte holds the length, so a longer label is cut to 255 bytes. The label "enclave" with a
  // 32-byte key gives 1 + 7 + 32 = 40 bytes, the first of them 7.
  const std::size_t labelSize = std::min<std::size_t>(label.size(), 255);
  secure::SecretBuffer value(1 + labelSize + data.size());
  std::uint8_t* out = value.data();
  if (out == nullptr) return value;  // never: the buffer holds at least the length byte
  *out = static_cast<std::uint8_t>(labelSize);
  std::copy_n(label.begin(), labelSize, out + 1);
  std::copy(data.begin(), data.end(), out + 1 + labelSize);
  return value;
}

std::optional<StoredDPoPKey> KeychainDPoPKeyStore::load(const std::string& tag) {
  std::optional<secure::SecretBuffer> value = keychain_->read(service, tag);
  if (!value) return std::nullopt;
  const std::span<const std::uint8_t> bytes = value->bytes();
  // Checked before the length byte is used to slice: a first byte of 7 needs at least 8 bytes in
  // all. Exactly 8 passes and gives an empty key.
  if (bytes.empty() || bytes.size() < 1u + bytes[0]) throw KeychainError(0);
  const std::size_t labelSize = bytes[0];
  const std::string_view label(reinterpret_cast<const char*>(bytes.data() + 1), labelSize);
  const auto key = bytes.subspan(1 + labelSize);
  // The key is copied out because `bytes` only views `value`, which ends with this call.
  return StoredDPoPKey{Bytes(key.begin(), key.end()), label == "enclave"};
}

void KeychainDPoPKeyStore::save(const std::string& tag, const Bytes& data, bool isEnclave) {
  std::lock_guard lock(saving_);
  if (keychain_->read(service, tag)) throw KeychainError(KeychainError::duplicateItem);
  keychain_->write(service, tag, itemValue(isEnclave ? "enclave" : "software", data).bytes());
}

void KeychainDPoPKeyStore::remove(const std::string& tag) noexcept {
  try {
    keychain_->remove(service, tag);
  } catch (...) {
    // Deleting is best effort: a key left behind is reused, never trusted less.
    qCInfo(lcKitSignIn) << "a DPoP key was not removed:" << failureText(std::current_exception()).c_str();
  }
}

}  // namespace corvane::app::kit
