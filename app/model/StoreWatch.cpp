/*
 * Passes writes through to the wrapped store and turns their results into reports of a change
 * between full and not full.
 */
#include "app/model/StoreWatch.h"

#include "app/kit/secrets/SecureStore.h"

namespace corvane::app::model {

bool isDiskFull(const bridge::NativeError& error) {
  return error.kind() == bridge::NativeError::Kind::Storage && error.reason() == kit::SecureStore::diskFull;
}

void StoreWatch::put(const std::string& key, const bridge::Bytes& value) {
  write([this, &key, &value] { store_->put(key, value); });
}

void StoreWatch::deleteKey(const std::string& key) {
  write([this, &key] { store_->deleteKey(key); });
}

bool StoreWatch::probe() {
  try {
    put(probeKey, bridge::Bytes{1});
  } catch (const bridge::NativeError&) {
    // Any store error counts as no room here, but only a full-disk error sets the flag.
    return false;
  }
  return true;
}

void StoreWatch::write(const std::function<void()>& write) {
  try {
    write();
  } catch (const bridge::NativeError& error) {
    // The exchange returns the old value, so when two threads fail together only one reports.
    if (isDiskFull(error) && !full_.exchange(true)) report_(true);
    throw;
  }
  if (full_.exchange(false)) report_(false);
}

}  // namespace corvane::app::model
