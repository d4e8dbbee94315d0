#pragma once

#include <stdexcept>

#include "session/chat_key_packages.h"
#include "session/chat_room.h"

namespace corvane::session::testing {

// Breaks an object's lock as a fault inside one of its calls would: a failure that unwinds while
// the lock is held.
class LockFault {
 public:
  static void inject(ChatRoom& room) { unwind_under(room.lock_); }
  static void inject(ChatKeyPackages& packages) { unwind_under(packages.lock_); }

 private:
  static void unwind_under(ObjectLock& lock) {
    try {
      const auto held = lock.hold();
      throw std::runtime_error("a fault inside the call");
    } catch (const std::runtime_error&) {
    }
  }
};

}  // namespace corvane::session::testing
