#pragma once
// The device store as the chat core uses it, watched for a full disk: the first write that fails
// for want of space is reported, and so is the first write that goes through after it. Safe from
// several threads at once, as the store it watches.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/HostInterfaces.h"

namespace corvane::app::model {

class StoreWatch final : public bridge::NativeStore {
 public:
  // Hears, on the writing thread, that the disk became full (true) or has room again (false).
  using Report = std::function<void(bool full)>;

  StoreWatch(std::shared_ptr<bridge::NativeStore> store, Report report)
      : store_(std::move(store)), report_(std::move(report)) {}

  std::optional<bridge::Bytes> get(const std::string& key) override { return store_->get(key); }
  void put(const std::string& key, const bridge::Bytes& value) override;
  void deleteKey(const std::string& key) override;
  std::vector<std::string> list(const std::string& prefix) override { return store_->list(prefix); }

  // Writes this watch's own small key: true when the store took it (and so has room again).
  bool probe();
  // The last write failed for want of space.
  bool full() const noexcept { return full_.load(); }

  // The key probe() writes: the application's, beside the core's keys.
  static constexpr const char* probeKey = "app:space-check";

 private:
  // Runs a write, noting whether the disk refused it for want of space.
  void write(const std::function<void()>& write);

  std::shared_ptr<bridge::NativeStore> store_;
  Report report_;
  std::atomic<bool> full_{false};
};

// A store error that says the disk is full.
bool isDiskFull(const bridge::NativeError& error);

}  // namespace corvane::app::model
