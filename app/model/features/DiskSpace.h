#pragma once
// A full disk under the device store. The session's store is watched: when a write fails for want
// of space the person is told, once, that new messages still show but this computer cannot keep
// them, nor send, until there is room; the store is tried every kProbeInterval meanwhile. Once it
// takes a write again, the socket connects anew, so that the service sends again what this device
// could not keep.
#include <chrono>
#include <memory>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/bridge/HostInterfaces.h"

namespace corvane::app::model {

class AppModel;
class SessionScope;
class StoreWatch;

class DiskSpace {
 public:
  static constexpr std::chrono::seconds kProbeInterval{10};
  static constexpr const char* kFullSentence =
      "Your disk is full. New messages still show, but this computer can't keep them and you can't send "
      "until there is space again.";

  DiskSpace(AppModel& model, async::Executor* main, std::shared_ptr<async::TimerSource> timers)
      : model_(model), main_(main), timers_(std::move(timers)) {}

  // The store of the session opening now, watched, as the core is to get it.
  std::shared_ptr<bridge::NativeStore> watch(std::shared_ptr<bridge::NativeStore> store);

 private:
  async::Task<void> filled(std::shared_ptr<SessionScope> scope);
  async::Task<void> emptied();

  AppModel& model_;
  async::Executor* main_;
  std::shared_ptr<async::TimerSource> timers_;
  // The current session's store.
  std::weak_ptr<StoreWatch> watched_;
};

}  // namespace corvane::app::model
