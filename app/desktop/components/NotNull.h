#pragma once
// A pointer that always points: what a view's context hands it (the main executor, the timers, the
// appearance) is checked once, when the context is built, and the views use it without asking again.
// It has no empty state: a context cannot be built without it, and a null literal does not compile.
#include <cstddef>
#include <stdexcept>

namespace corvane::app::desktop {

template <class T>
class NotNull {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a context is built from plain references.
  NotNull(T& target) : target_(&target) {}
  // A null pointer is refused at once, where the context is built.
  // NOLINTNEXTLINE(google-explicit-constructor)
  NotNull(T* target) : target_(target) {
    if (target_ == nullptr) throw std::invalid_argument("a view's context was built without what it needs");
  }
  NotNull(std::nullptr_t) = delete;

  T* get() const { return target_; }
  T& operator*() const { return *target_; }
  T* operator->() const { return target_; }
  // NOLINTNEXTLINE(google-explicit-constructor): where a plain pointer is asked for.
  operator T*() const { return target_; }

 private:
  T* target_;
};

}  // namespace corvane::app::desktop
