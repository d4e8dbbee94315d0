// Feeds arbitrary bytes to the service's reader of a saved group. Nothing may crash, and a group
// that loads saves to bytes that load again and save to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "service/service_group.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto loaded = service::ServiceGroup::load(crypto::ByteView(data, size));
  if (!loaded) return 0;
  const crypto::Bytes saved = loaded->save();
  const auto reloaded = service::ServiceGroup::load(saved);
  if (!reloaded || reloaded->save() != saved || reloaded->epoch() != loaded->epoch()) std::abort();
  return 0;
}
