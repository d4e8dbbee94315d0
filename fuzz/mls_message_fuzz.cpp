// Feeds arbitrary bytes to the MLS message decoder: it must never crash, and whatever it accepts
// must encode back to exactly the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mls/codec/fields.h"
#include "mls/messages/mls_message.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const crypto::ByteView input(data, size);
  const auto message = mls::decode_mls_message(input);
  if (!message) return 0;
  const auto encoded = mls::encode_bytes(*message);
  if (!encoded || *encoded != crypto::Bytes(input.begin(), input.end())) std::abort();
  return 0;
}
