#include "app/lock/LockMark.h"

#include <exception>
#include <utility>

namespace corvane::app::lock {
namespace {

const bridge::Bytes kOn{'o', 'n'};

}  // namespace

void LockMark::attach(std::shared_ptr<bridge::NativeStore> store) {
  store_ = std::move(store);
  set_ = false;
  if (!store_) return;
  try {
    set_ = store_->get(kStoreKey) == kOn;
  } catch (const std::exception&) {
    set_ = false;  // a store that cannot answer holds no mark this lock can rely on
  }
}

bool LockMark::set(bool on) {
  if (!store_) return false;
  if (on == set_) return true;
  try {
    if (on) {
      store_->put(kStoreKey, kOn);
    } else {
      store_->deleteKey(kStoreKey);
    }
  } catch (const std::exception&) {
    return false;
  }
  set_ = on;
  return true;
}

}  // namespace corvane::app::lock
