#pragma once

#include <shared_mutex>

#include "mls/storage.h"

namespace corvane::groupbase {

// The MLS layer's key-value state of one room or one key-package store, with its reader-writer
// lock, the storage lock: shared while it is read (saving), exclusive while it is written, and
// never held across calls. Kept behind a pointer so that its owner can move.
struct LockedStorage {
  mutable std::shared_mutex lock;
  mls::Storage storage;
};

}  // namespace corvane::groupbase
