#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "account/store.h"
#include "async/async_mutex.h"
#include "async/task.h"
#include "chat/error.h"
#include "chat/guarded.h"
#include "chat/membership_state.h"
#include "chat/room_engine.h"
#include "chat/room_hooks.h"
#include "chat/this_device.h"
#include "crypto/bytes.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/clock.h"

namespace corvane::chat {

// The room engines loaded so far, by room id, with how many times they were all dropped and a
// counter of their uses (least recently used go first).
struct LoadedRooms {
  std::map<std::string, std::shared_ptr<LockedEngine>, std::less<>> engines;
  std::uint64_t generation = 0;
  std::uint64_t uses = 0;

  // Keeps a newly loaded engine, then lets the least recently used engines that nobody holds go
  // until at most `max_loaded` are loaded; one in use is never dropped.
  void keep(std::string room, std::shared_ptr<LockedEngine> engine, std::size_t max_loaded);
};

// What loading a room's engine takes: the store, this device, its organisation's authority, the
// service's external sender key for new groups, the host clock and the engines' hooks.
struct RoomLoading {
  std::shared_ptr<account::Store> store;
  std::shared_ptr<const ThisDevice> device;
  groupbase::CertificateAuthority authority;
  crypto::Bytes sender_key;
  groupbase::Clock clock;
  std::shared_ptr<RoomHooks> hooks;
};

// The client's room engines, one per room, each behind the room's one lock, loaded on first use
// and kept (at most kMaxLoaded, least recently used go first) until they are all dropped.
class RoomEngines {
 public:
  static constexpr std::size_t kMaxLoaded = 256;
  static constexpr std::size_t kMinRoomLockSweep = 1024;

  // A newly loaded room takes the history mode `membership` last saw listed for it.
  RoomEngines(RoomLoading loading, const Membership& membership)
      : loading_(std::move(loading)), membership_(&membership) {}
  RoomEngines(const RoomEngines&) = delete;
  RoomEngines& operator=(const RoomEngines&) = delete;

  // The room's engine, loaded from the store on first use (under the room's lock, so that it sees
  // the last save of an engine dropped meanwhile). State "room id isn't valid", with no request,
  // for an id that cannot go into a path. Never call it for a room whose lock the caller holds.
  [[nodiscard]] async::Task<Result<std::shared_ptr<LockedEngine>>> engine(std::string room);

  // Drops every loaded room engine; each is loaded again on its next use. An engine still in use
  // lives on with its user, marked retired, and keeps its room's lock: the next engine of the room
  // is loaded under that same lock, once the user has let it go.
  void clear();
  // Hands out a loaded engine, marking it used now; null when the room has none loaded.
  [[nodiscard]] std::shared_ptr<LockedEngine> loaded(std::string_view room);
  // How many engines are loaded, and which (a copy of the map, by room).
  [[nodiscard]] std::size_t loaded_count() const;
  [[nodiscard]] std::map<std::string, std::shared_ptr<LockedEngine>, std::less<>> loaded_engines() const;
  // The one lock of a room, the same for as long as anyone holds it (an engine, an owner, a
  // waiter) whatever happens to the room's engines. Locks that nobody holds are let go once the
  // number kept has doubled since they were last let go (at least kMinRoomLockSweep).
  [[nodiscard]] std::shared_ptr<async::AsyncMutex> room_lock(std::string_view room);
  // How many room locks are kept.
  [[nodiscard]] std::size_t room_locks_kept() const;

 private:
  // Room id → the room's one lock, and the number of locks at which those nobody holds go.
  struct RoomLocks {
    std::map<std::string, std::shared_ptr<async::AsyncMutex>, std::less<>> locks;
    std::size_t sweep_at = kMinRoomLockSweep;
  };

  const RoomLoading loading_;
  const Membership* membership_;
  Guarded<LoadedRooms> rooms_;
  Guarded<RoomLocks> room_locks_;
};

}  // namespace corvane::chat
