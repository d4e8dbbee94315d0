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
#include "app/model/Notices.h"
#include "app/model/SessionAccess.h"
#include "app/model/SessionSocket.h"

namespace corvane::app::model {

class StoreWatch;

class DiskSpace {
 public:
  static constexpr std::chrono::seconds kProbeInterval{10};
  static constexpr const char* kFullSentence =
      "Your disk is full. New messages still show, but this computer can't keep them and you can't send "
      "until there is space again.";

  // The sentence goes to `notices`' alert; `socket` is the owner's field of the session's socket,
  // read when the store takes writes again; the store is probed on `pool`.
  DiskSpace(SessionAccess access, Notices& notices, const std::shared_ptr<SessionSocket>& socket,
            async::Executor* main, async::Executor* pool, std::shared_ptr<async::TimerSource> timers)
      : access_(access), notices_(notices), socket_(socket), main_(main), pool_(pool), timers_(std::move(timers)) {}

  // The store of the session opening now, watched, as the core is to get it.
  std::shared_ptr<bridge::NativeStore> watch(std::shared_ptr<bridge::NativeStore> store);

 private:
  async::Task<void> filled(std::shared_ptr<SessionScope> scope);
  async::Task<void> emptied();

  SessionAccess access_;
  Notices& notices_;
  const std::shared_ptr<SessionSocket>& socket_;
  async::Executor* main_;
  async::Executor* pool_;
  std::shared_ptr<async::TimerSource> timers_;
  // The current session's store.
  std::weak_ptr<StoreWatch> watched_;
};

}  // namespace corvane::app::model
