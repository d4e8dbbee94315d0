#pragma once
// Sending over the parts alone, with the features it calls: the loader and the opening of a room,
// and the membership that new rooms are read with; a refresh of the room list only counted.
#include <chrono>

#include "app/async/Task.h"
#include "app/model/features/HistoryLoader.h"
#include "app/model/features/RoomMembership.h"
#include "app/model/features/RoomOpening.h"
#include "app/model/features/Sending.h"
#include "app/model/tests/StandAloneParts.h"

namespace corvane::app::model::testing {

struct SendingBench {
  StandAloneParts parts;
  int refreshes = 0;
  HistoryLoader loader{parts.session.access(), parts.histories, parts.services};
  RoomOpening opening{parts.session.access(), parts.histories, loader, parts.services.clock};
  Sending sending{parts.session.access(),
                  {parts.outbox, parts.histories, parts.directory, parts.session.notices, parts.changes},
                  {[this] { return refreshed(); }, opening},
                  {&parts.main, &parts.pool, parts.timers, parts.monotonic, std::chrono::seconds(10)}};
  RoomMembership membership{parts.session.access(), parts.directory, parts.histories, [this] { return refreshed(); }};

  async::Task<Done> refreshed() {
    ++refreshes;
    co_return Done{};
  }
};

}  // namespace corvane::app::model::testing
