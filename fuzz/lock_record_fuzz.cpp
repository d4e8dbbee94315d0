// Feeds arbitrary text to the app lock's record reader. A text must read or be refused cleanly;
// a record that reads must write a text that reads back as the same record, and writes the same
// text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/lock/LockRecord.h"

using namespace corvane::app::lock;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<Stored> stored = decodeLockRecord(text);
  if (!stored) return 0;
  const std::string written = encodeLockRecord(*stored);
  const std::optional<Stored> again = decodeLockRecord(written);
  if (!again || !(*again == *stored)) std::abort();
  if (encodeLockRecord(*again) != written) std::abort();
  return 0;
}
