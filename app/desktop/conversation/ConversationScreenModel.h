#pragma once
// What the conversation and thread screens read of the application model and ask of it. The
// application answers it from AppModel (AppModelConversation); the screens' tests from a fake.
// `changed` says which of the model's fields changed, so a screen redraws only what reads it; the
// room list, the logs and the outbox are said by room instead (`roomChanged`), so a screen of one
// room redraws only for its own; so are its members, typing marks and pending lines
// (`membersChanged`, `typingChanged`, `outboxChanged`). The people and their presence come with the
// signed-in facts, by
// person (`SignedInFacts::peopleChanged`, `presenceChanged`), so a screen redraws only for the
// people it shows.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QObject>

#include "app/async/Task.h"
#include "app/desktop/components/SignedInFacts.h"
#include "app/kit/http/MonotonicClock.h"
#include "app/model/AppField.h"
#include "app/model/Failure.h"
#include "app/model/values/FileRef.h"
#include "app/model/values/IsoDate.h"
#include "app/model/values/Line.h"
#include "app/model/values/RoomLog.h"
#include "app/model/values/RoomSummary.h"
#include "app/model/values/SeqRange.h"

namespace corvane::app::desktop {

class ConversationScreenModel : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The signed-in facts every area shares: the user, names, room titles, presence.
  virtual const SignedInFacts& facts() const = 0;

  // ---- Read on every redraw; pointers stay valid until the next change of their field.
  // The room's summary while it is in the room list.
  virtual const model::RoomSummary* room(const std::string& roomId) const = 0;
  virtual const model::RoomLog* roomLog(const std::string& roomId) const = 0;
  // The room's pending outgoing lines, in outbox order; none when it has none.
  virtual const std::vector<model::Line>* outbox(const std::string& roomId) const = 0;
  // The room's members; none while they are not loaded.
  virtual const std::vector<model::RoomMember>* members(const std::string& roomId) const = 0;
  // User id -> when the last typing signal came, in the room, on the monotonic clock.
  virtual std::map<std::string, kit::MonotonicInstant> typing(const std::string& roomId) const = 0;
  // The loaded line with this msgId.
  virtual std::optional<model::Line> line(const std::string& roomId, const std::string& msgId) const = 0;
  virtual std::optional<std::string> dmPartner(const std::string& roomId) const = 0;

  // ---- Operations; each answers its failure with its kind, and the screen that asked decides
  // whether the banner shows it (showFailure). Without a session they answer a cancellation.
  virtual async::Task<model::Done> openRoom(std::string roomId) = 0;
  virtual void markRead(const std::string& roomId) = 0;
  virtual async::Task<model::Done> loadMembers(std::string roomId) = 0;
  virtual async::Task<model::Done> loadOlder(std::string roomId) = 0;
  virtual async::Task<model::Done> react(std::string roomId, model::Line line, std::string emoji) = 0;
  // The attachment's decrypted bytes.
  virtual async::Task<model::Outcome<std::vector<std::uint8_t>>> openFile(std::string roomId, model::FileRef file) = 0;
  // An opened file's picture for its preview, read off the main thread; none when it is no picture
  // that is read (the preview then shows its text, or no preview).
  virtual async::Task<std::optional<QImage>> previewPicture(std::vector<std::uint8_t> bytes) = 0;
  // Shows the failure in the window's error banner, unless it is a cancellation.
  virtual void showFailure(const model::Failure& failure) = 0;
  // True when every change of a room's lines is said by `linesInserted` and `linesChanged` before
  // that room's `roomChanged`; else a list of the room compares its lines on each `roomChanged`.
  virtual bool saysLineChanges() const { return false; }

 signals:
  void changed(corvane::app::model::AppField field);
  // The room's summary, its log's lines, its pending lines or its state changed, or the room came
  // or went: at most once per room and turn. Screens of one room read this, not `changed` of rooms,
  // logs or the outbox.
  void roomChanged(const std::string& roomId);
  // Keyed changes of a room's lines, before the turn's `roomChanged`: lines inserted into its log
  // (the seqs they span), and lines of its log or outbox changed or taken out (their msgIds).
  void linesInserted(const std::string& roomId, corvane::app::model::SeqRange range);
  void linesChanged(const std::string& roomId, const std::vector<std::string>& msgIds);
  // The room's members or typing marks changed: at most once per room and turn.
  void membersChanged(const std::string& roomId);
  void typingChanged(const std::string& roomId);
  // The room's pending lines changed: at once, so that a line just sent shows in the turn of its
  // send, before the turn's `roomChanged`.
  void outboxChanged(const std::string& roomId);
};

}  // namespace corvane::app::desktop
