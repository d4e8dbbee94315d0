#include "app/kit/secrets/SharedBytesWipe.h"

#include <openssl/crypto.h>

namespace corvane::app::kit {

void wipeSharedBytes(QByteArray& bytes) noexcept {
  if (!bytes.isEmpty() && bytes.data_ptr().isMutable()) {
    // Deliberately through constData(): no detach, so the one buffer every copy shares is wiped.
    OPENSSL_cleanse(const_cast<char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
  }
  bytes.clear();
}

}  // namespace corvane::app::kit
