// Feeds arbitrary text to the readers of the texts people type or scan: the recovery key and the
// device-link QR text. Nothing may crash; a recovery key that reads is 16 bytes whose written form
// reads back to the same bytes, and a QR text that reads names a valid session and a 32-byte hash,
// and in its older form the key it carries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keys/link_texts.h"
#include "keys/recovery_key.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto key = keys::parse_recovery_key(text)) {
    if (key->size() != 16) std::abort();
    const auto written = keys::format_recovery_key(key->view());
    if (!written || written->size() != 36) std::abort();
    const auto again = keys::parse_recovery_key(std::string_view(written->data(), written->size()));
    if (!again || again->expose() != key->expose()) std::abort();
  }

  if (const auto qr = keys::parse_link_qr(text)) {
    if (qr->key_hash.size() != 32 || qr->session.size() < 8 || qr->session.size() > 80) std::abort();
    if (qr->public_key) {
      if (!qr->names(*qr->public_key)) std::abort();
      const auto reread = keys::parse_link_qr(keys::link_qr(qr->session, *qr->public_key));
      if (!reread || !(*reread == *qr)) std::abort();
    }
  }
  return 0;
}
