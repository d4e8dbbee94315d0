#pragma once

#include <mutex>
#include <stdexcept>
#include <string>

namespace corvane::session {

// A later call on an object whose lock an earlier failure broke.
class BrokenLock : public std::runtime_error {
 public:
  explicit BrokenLock(const char* object)
      : std::runtime_error(std::string(object) + " is unusable: an earlier call failed while holding its lock") {}
};

// The one mutex of an exported object, which remembers a failure that unwound while it was held:
// the object's state may be half changed, so every later call is refused with BrokenLock. A new
// object loaded from a saved state is the way back.
//
// Methods whose exported form cannot fail (in_group, held_generations, save, …) are refused too,
// on purpose: each reads the state the failure may have left half changed, and save() would write
// it to the store for good. The boundary reports BrokenLock as its own status, so they need no
// error result of their own.
class ObjectLock {
 public:
  // `object` names the object in BrokenLock's text; a string literal.
  explicit ObjectLock(const char* object) noexcept : object_(object) {}
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;

  // The lock held for one call. An exception leaving the scope while it is held breaks the lock.
  class [[nodiscard]] Held {
   public:
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->broken_ = true;
      owner_->mutex_.unlock();
    }

    // Gives the lock up now, before the scope ends, without breaking it: for a call that is done
    // with this object, or refused before it changed anything.
    void release() noexcept {
      if (owner_ == nullptr) return;
      owner_->mutex_.unlock();
      owner_ = nullptr;
    }

   private:
    friend class ObjectLock;
    explicit Held(ObjectLock& owner) noexcept : owner_(&owner), exceptions_(std::uncaught_exceptions()) {}

    ObjectLock* owner_;
    int exceptions_;
  };

  // Waits for the lock; BrokenLock (with the lock free again) when an earlier failure broke it.
  Held hold() {
    mutex_.lock();
    if (broken_) {
      mutex_.unlock();
      throw BrokenLock(object_);
    }
    return Held(*this);
  }

  // The same while another object's lock is held: when this one is broken, `outer` is given up
  // unbroken first, since the call is refused before it changed anything.
  Held hold_inside(Held& outer) {
    mutex_.lock();
    if (broken_) {
      mutex_.unlock();
      outer.release();
      throw BrokenLock(object_);
    }
    return Held(*this);
  }

 private:
  std::mutex mutex_;
  bool broken_ = false;  // guarded by mutex_
  const char* object_;
};

}  // namespace corvane::session
