#pragma once

#include <QByteArray>

namespace corvane::app::kit {

// Overwrites the buffer `bytes` holds, in place, then empties `bytes`. Qt's byte arrays share
// their buffer between copies and detach on a non-const access, so wiping through `data()`
// would wipe a fresh copy and leave the shared buffer (a keychain job's, say) as it was. Every
// other copy reads zeros afterwards. A buffer Qt does not own (`fromRawData`) is left alone.
void wipeSharedBytes(QByteArray& bytes) noexcept;

}  // namespace corvane::app::kit
