#pragma once
// What the user does to a conversation: sending through the core's outbox, taking a queued message
// back, photos, attachments, reactions, read marks and new rooms. The pending lines live in the
// model's outbox part: this object adds them and takes them back, the core's outbox events settle
// them. Without a session nothing is asked and each answer is a cancellation, which shows nothing.
//
// A stalled outbox is said: when pending lines wait and the outbox has not moved (no message left
// it, no new attempt began) for the sending bound, every pending line shows as not sent, with
// "Try again", and the core is asked once more in the background. The core keeps the messages and
// sends them when the socket comes back; the marks go as soon as the outbox moves again.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Cancellation.h"
#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/bridge/ChatSessionProtocol.h"
#include "app/kit/http/MonotonicClock.h"
#include "app/model/Failure.h"
#include "app/model/ModelChanges.h"
#include "app/model/Notices.h"
#include "app/model/PendingOutbox.h"
#include "app/model/RoomDirectory.h"
#include "app/model/RoomHistories.h"
#include "app/model/SessionAccess.h"
#include "app/model/features/RoomsRefresh.h"
#include "app/model/values/FileRef.h"
#include "app/model/values/Line.h"
#include "app/model/values/Payload.h"
#include "app/model/values/RoomType.h"

namespace corvane::app::model {

class RoomOpening;

class Sending {
 public:
  // What sending writes: the pending lines, the logs that edits change at once, the read marks of
  // the summaries, the busy mark of a creation, and the keyed changes of edited lines.
  struct Parts {
    PendingOutbox& outbox;
    RoomHistories& histories;
    RoomDirectory& directory;
    Notices& notices;
    ModelChanges& changes;
  };
  // A new room is followed by a read of the room list and the new room's opening.
  struct Followers {
    RoomsRefresh refreshRooms;
    RoomOpening& opening;
  };
  // What it runs on: `main` runs the watch over the pending lines, `pool` the flushes of the
  // outbox; `bound` is how long the outbox may stand still before its lines show as not sent,
  // measured on `clock`.
  struct Services {
    async::Executor* main;
    async::Executor* pool;
    std::shared_ptr<async::TimerSource> timers;
    std::shared_ptr<const kit::MonotonicClock> clock;
    std::chrono::milliseconds bound;
  };

  Sending(SessionAccess access, Parts parts, Followers followers, Services services)
      : access_(access), parts_(parts), followers_(std::move(followers)), services_(std::move(services)) {}
  ~Sending() { gone_.cancel(); }
  Sending(const Sending&) = delete;
  Sending& operator=(const Sending&) = delete;

  // Queues the payload in the core's outbox: a "message" shows as a pending line, an edit, deletion
  // or reaction changes the log at once; the outbox is flushed in the background. Fails with the
  // core's refusal, and then nothing is flushed.
  async::Task<Done> send(std::string room, Payload payload);
  // Takes back a message that has not gone yet; its pending line goes only when the core took it.
  void discardQueued(const std::string& room, const Line& line);
  // "Try again": the core sends what is queued now; the lines show as sending again.
  void retryQueued();
  // The outbox moved (a message left it, or the socket opened and the core sends it again), or its
  // lines were read back at an opening: the not-sent marks go, and the bound starts over.
  void outboxMoved();
  // Uploads the first ten photos one after the other, then sends them in one message. The first
  // failed upload ends it, and nothing is sent; no photos is a cancellation.
  async::Task<Done> sendPhotos(std::string room, std::vector<bridge::Bytes> photos, std::optional<std::string> text,
                               std::optional<std::string> threadRoot);
  // Uploads one file for the room; its reference as the core answered it (JSON text).
  async::Task<Outcome<std::string>> uploadFile(std::string room, bridge::Bytes bytes, std::string name,
                                               std::string mime);
  // Tells the room's other members that the user is typing: a courtesy, whose failure only the
  // caller's log hears of.
  Done typing(const std::string& room);
  // The attachment's decrypted bytes, or the core's failure; without a session the core's state
  // failure "Not open".
  async::Task<Outcome<bridge::Bytes>> openFile(std::string room, FileRef file);
  // Turns the user's reaction with `emoji` on the line on or off.
  async::Task<Done> react(std::string room, Line line, std::string emoji);
  // Tells the core the room is read up to its log's highest seq, and marks the summary read.
  void markRead(const std::string& room);
  // The new room's id, after the rooms were refreshed and the new one opened. The model is busy
  // meanwhile; the mark goes however it ends. A kind without text fails before anything is sent.
  async::Task<Outcome<std::string>> createRoom(RoomType kind, std::vector<std::string> members,
                                               std::optional<std::string> name, std::optional<std::string> historyMode);

 private:
  async::Task<Outcome<std::string>> createAndOpen(RoomType kind, std::vector<std::string> members,
                                                  std::optional<std::string> name,
                                                  std::optional<std::string> historyMode);

  kit::MonotonicInstant now() const { return services_.clock->now(); }
  // Starts the watch over the pending lines for the current session unless it runs.
  void watchOutbox();
  async::Task<void> watching(std::shared_ptr<SessionScope> scope);

  SessionAccess access_;
  Parts parts_;
  Followers followers_;
  Services services_;
  // Since when the outbox has not moved.
  kit::MonotonicInstant quietSince_{};
  // The session whose watch runs; none, or an ended one, when none runs.
  std::weak_ptr<SessionScope> watchedIn_;
  // Cancelled when this object goes with its owner: the busy mark of a creation that outlived its
  // session is taken down only while the parts are still there.
  async::CancellationSource gone_;
};

}  // namespace corvane::app::model
