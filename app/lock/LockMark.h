#pragma once
// The app lock's mark in the signed-in owner's device store: present (sealed, like every value of
// the store) while the lock is on. The keychain item that holds the lock's record sits in the
// session's default collection, which every program of the session can change; the mark keeps
// such a change from switching the lock off unseen.
#include <memory>

#include "app/bridge/HostInterfaces.h"

namespace corvane::app::lock {

class LockMark {
 public:
  static constexpr const char* kStoreKey = "app-lock:on";

  // Reads the mark of `store`; none detaches. A value that does not open counts as no mark.
  void attach(std::shared_ptr<bridge::NativeStore> store);
  bool attached() const { return store_ != nullptr; }
  // The mark as last read or written; false while detached.
  bool isSet() const { return set_; }
  // Sets or removes the mark; false, with the mark believed as it was, when there is no store or
  // the store refused.
  bool set(bool on);

 private:
  std::shared_ptr<bridge::NativeStore> store_;
  bool set_ = false;
};

}  // namespace corvane::app::lock
