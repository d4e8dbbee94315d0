#pragma once
// What changed in the model, said by room and by person, for views that show one room or one row:
// a room's summary, lines inserted into a room's log (the seqs they span), lines changed or taken
// out, rooms added to or removed from the list, a person, a presence, and a room's members, shared
// settings, typing marks and history load. The model's parts note each change as they make it; the
// notes of one event-loop turn go out together at its end, at most one signal per room (or person)
// and kind, so a burst of events costs a listener one update. A room's pending lines alone are said
// at once (`outboxChanged`): a line just sent shows in the turn of its send.
#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/async/Executor.h"
#include "app/model/TurnNotes.h"
#include "app/model/values/SeqRange.h"

namespace corvane::app::model {

class ModelChanges final : public QObject {
  Q_OBJECT

 public:
  // The notes of a turn are sent from a job posted to `main`, which must outlive this object or
  // drop its jobs (a job that runs after this object is gone does nothing).
  explicit ModelChanges(async::Executor& main, QObject* parent = nullptr);
  ~ModelChanges() override;
  ModelChanges(const ModelChanges&) = delete;
  ModelChanges& operator=(const ModelChanges&) = delete;

  // The room's summary or what its log says of the room (name, topic, icon, colour) changed.
  void noteRoomSummary(const std::string& room);
  void noteLinesInserted(const std::string& room, SeqRange range);
  // A line of the room changed (edited, deleted, reacted to, made readable) or was taken out.
  void noteLineChanged(const std::string& room, const std::string& msgId);
  void noteRoomAdded(const std::string& room);
  void noteRoomRemoved(const std::string& room);
  void notePerson(const std::string& user);
  void notePresence(const std::string& user);
  void noteMembers(const std::string& room);
  void noteRoomSettings(const std::string& room);
  void noteTyping(const std::string& room);
  void noteLoad(const std::string& room);
  // Said at once, not at the turn's end.
  void noteOutbox(const std::string& room);

  // Sends what was noted so far now; the job already posted then finds nothing to send.
  void flush();
  // Nothing noted waits to be sent.
  bool settled() const;

 signals:
  void roomsRemoved(const std::vector<std::string>& rooms);
  void roomsAdded(const std::vector<std::string>& rooms);
  void roomSummaryChanged(const std::string& room);
  void linesInserted(const std::string& room, corvane::app::model::SeqRange range);
  // The msgIds of the changed lines, each once, in the order they were first noted.
  void linesChanged(const std::string& room, const std::vector<std::string>& msgIds);
  void personChanged(const std::string& user);
  void presenceChanged(const std::string& user);
  // The room's members were loaded, changed or dropped.
  void membersChanged(const std::string& room);
  void roomSettingsChanged(const std::string& room);
  void typingChanged(const std::string& room);
  // The room's history-load record.
  void loadChanged(const std::string& room);
  // The room's pending lines, at once.
  void outboxChanged(const std::string& room);
  // After the signals of one turn, when there were any: listeners that gathered them act once.
  void flushed();

 private:
  struct Pending {
    TurnNotes<> removed;
    TurnNotes<> added;
    TurnNotes<> summaries;
    TurnNotes<SeqRange> inserted;
    std::map<std::string, std::vector<std::string>> changedLines;
    TurnNotes<> people;
    TurnNotes<> presence;
    TurnNotes<> members;
    TurnNotes<> settings;
    TurnNotes<> typing;
    TurnNotes<> loads;
  };

  void scheduleFlush();

  async::Executor& main_;
  // Held only by this object: a posted flush that finds it expired does nothing.
  std::shared_ptr<ModelChanges*> self_;
  bool flushPosted_ = false;
  Pending pending_;
};

}  // namespace corvane::app::model
