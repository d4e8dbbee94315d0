// Feeds arbitrary bytes to the reader of a credential identity (a signed device certificate in
// compact JSON) and as text to the reader of certificate times. Nothing may crash; an identity that
// reads writes back to bytes that read to the same identity, and a time that reads lies within the
// years 0000 to 9999 (with the roll-over of impossible dates past the end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "groupbase/certificate.h"
#include "groupbase/iso_time.h"

using namespace corvane;

namespace {

// 0000-01-01T00:00:00Z, and 9999-12-31T23:59:60.999Z rolled on by the largest impossible day.
constexpr int64_t kEarliest = -62'167'219'200'000;
constexpr int64_t kLatest = 253'402'300'800'000 + int64_t{86'400'000} * 31;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const crypto::ByteView input(data, size);

  if (const auto identity = groupbase::decode_credential_identity(input)) {
    const crypto::Bytes written = groupbase::encode_credential_identity(*identity);
    const auto reread = groupbase::decode_credential_identity(written);
    if (!reread || groupbase::encode_credential_identity(*reread) != written) std::abort();
    if (!groupbase::iso_millis(identity->cert.issued_at) || !groupbase::iso_millis(identity->cert.expires_at))
      std::abort();
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto millis = groupbase::iso_millis(text)) {
    if (*millis < kEarliest || *millis > kLatest) std::abort();
  }
  return 0;
}
