/*
 * Edits the preferences in memory first and then sends the whole document to the service. The
 * setters and the room and folder methods wrap their edit in a function and pass it to `update`,
 * which applies it and either starts a save or leaves it to the one in flight. `save_` marks that
 * a save is running and remembers what to put back for the changes that wait. Those are sent by a
 * spawned loop, and after each wait the scope is checked before `save_` is touched.
 */
#include "app/model/features/Preferences.h"

#include <QString>
#include <QUuid>
#include <algorithm>
#include <utility>

#include "app/async/Run.h"
#include "app/kit/service/APIError.h"
#include "app/model/AccountState.h"
#include "app/model/RoomDirectory.h"
#include "app/model/ServiceRequest.h"
#include "app/model/values/RefusalText.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::model {

namespace {

const std::string kPrefsSaveFailedText = "Your settings could not be saved.";

// Trimmed of white space and line breaks and cut to its first 60 user-perceived characters;
// none when nothing is left.
std::optional<std::string> folderNameFrom(const std::string& name) {
  // Trimming comes before the cut, so leading spaces use up none of the 60 characters.
  const QString trimmed = QString::fromStdString(name).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return cutToCharacterLimit(trimmed, kFolderNameLimit).toStdString();
}

// "f" and the first 10 hexadecimal digits of a new random UUID, in lower case.
std::string newFolderId() {
  // Id128 writes 32 digits without braces or dashes. The first ten come before the UUID's fixed
  // version digit, so all of them are random.
  const QString digits = QUuid::createUuid().toString(QUuid::Id128).toLower();
  return "f" + digits.left(10).toStdString();
}

// What failed, then why in the cause's own sentence: offline, refused with the service's words, or
// a status.
std::string saveFailedSentence(const std::string& cause) {
  return cause.empty() ? kPrefsSaveFailedText : kPrefsSaveFailedText + " " + cause;
}

// Rewrites the sentence and keeps the rest of the cause, such as its status. The end of a session
// does not reach this: `saveNewest` answers that as a cancellation first.
Failure saveFailure(Failure cause) {
  // A cancellation of the request itself, while its session lasts, is still a save that failed.
  if (cause.kind == Failure::Kind::cancelled) cause.kind = Failure::Kind::local;
  cause.message = saveFailedSentence(cause.message);
  return cause;
}

}  // namespace

async::Task<Done> Preferences::load() {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  Outcome<kit::Bytes> answer = co_await asOutcome(scope->guard(jsonRequest(access_.transport, "GET", "/me/prefs")));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  Decoded<UserPrefs> prefs = decodeUserPrefs({reinterpret_cast<const char*>(answer->data()), answer->size()});
  if (!prefs) {
    co_return std::unexpected(Failure::of(std::make_exception_ptr(kit::APIError::decoding(prefs.error().message))));
  }
  // Set only once the answer has arrived and decoded, so both failures above leave the document
  // alone.
  account_.prefs.set(std::move(*prefs));
  co_return Done{};
}

async::Task<Done> Preferences::update(std::function<void(UserPrefs&)> change) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const UserPrefs old = account_.prefs.get();
  UserPrefs work = old;
  change(work);
  work.dropDefaultRooms();
  account_.prefs.set(std::move(work));
  // A save left over from an ended session does not count as in flight; it is replaced below.
  if (save_ && save_->scope->current()) {
    // Only the first waiting change records the old document. If B is being saved and changes make
    // it C and then D, `waitingOld` stays B and one more save sends D.
    if (!save_->waitingOld) save_->waitingOld = old;
    co_return Done{};
  }
  // Set before the wait, so that a change arriving during it finds a save in flight.
  save_ = Save{scope, std::nullopt};
  Done saved = co_await saveNewest(scope, old);
  // Once the session has ended, `save_` may belong to a newer one and must not be touched.
  if (!scope->current()) co_return std::unexpected(Failure::cancelled());
  if (save_->waitingOld) {
    // Spawned rather than awaited: the caller gets the result of its own save without waiting for
    // the next. `save_` stays set, so further changes keep queueing.
    scope->spawn(main_, saveWaiting(scope), scope->token());
  } else {
    save_.reset();
  }
  co_return saved;
}

async::Task<Done> Preferences::saveNewest(std::shared_ptr<const SessionScope> scope, UserPrefs old) {
  // This copy is both what is sent and what the document is compared with after the answer.
  const UserPrefs sent = account_.prefs.get();
  const std::string document = sent.json();
  const std::shared_ptr<kit::ChatTransport> transport = access_.transport;
  std::optional<Failure> failure;
  // Without a transport nothing is sent, but the change is still undone by the same steps as after
  // a refusal.
  if (!transport) {
    failure = Failure{Failure::Kind::notOpen, kPrefsSaveFailedText, {}, {}};
  } else {
    const Outcome<kit::HTTPResponse> answer = co_await asOutcome(scope->guard(
        transport->send("PUT", "/me/prefs", kit::Bytes(document.begin(), document.end()), "application/json")));
    // An answer for an ended session changes nothing and sends nothing.
    if (!scope->current()) co_return std::unexpected(Failure::cancelled());
    if (!answer) {
      failure = saveFailure(answer.error());
    } else if (!isSuccessStatus(answer->status)) {
      failure = Failure{Failure::Kind::refused,
                        saveFailedSentence(refusalText(answer->status, answerText(answer->body))), answer->status,
                        {}};
    }
  }
  if (!failure) co_return Done{};
  TrackedField<UserPrefs>& prefs = account_.prefs;
  // Putting `old` back over a newer document would lose later changes. If B's save fails when the
  // document is already C, C stays and goes out with the next save.
  if (prefs.get() == sent) prefs.set(std::move(old));
  co_return std::unexpected(std::move(*failure));
}

async::Task<void> Preferences::saveWaiting(std::shared_ptr<const SessionScope> scope) {
  // A current scope is the newest: the save in flight is still this one's.
  while (scope->current() && save_->waitingOld) {
    UserPrefs old = std::move(*save_->waitingOld);
    // Emptied before the save starts, so that a change made during it records its own old document
    // and brings another round.
    save_->waitingOld.reset();
    const Done saved = co_await saveNewest(scope, std::move(old));
    if (!saved) scope->show(saved.error());
  }
  if (scope->current()) save_.reset();
}

async::Task<Done> Preferences::updateRoom(std::string room, std::function<void(UserPrefs::Room&)> change) {
  return update([room = std::move(room), change = std::move(change)](UserPrefs& work) {
    // Works on a copy, so a room without an entry starts from the defaults and is added
    // afterwards.
    UserPrefs::Room entry = work.rooms.contains(room) ? work.rooms.at(room) : UserPrefs::Room{};
    change(entry);
    work.rooms.insert_or_assign(room, std::move(entry));
  });
}

async::Task<Done> Preferences::setNotify(std::optional<std::string> level, std::optional<bool> preview) {
  return update([level = std::move(level), preview](UserPrefs& work) {
    // None leaves a value as it is, so level and preview can be set separately.
    if (level) work.notify.level = *level;
    if (preview) work.notify.preview = *preview;
  });
}

async::Task<Done> Preferences::setQuiet(std::optional<UserPrefs::Quiet> quiet) {
  // Here none is written too: it removes the quiet hours.
  return update([quiet = std::move(quiet)](UserPrefs& work) { work.notify.quiet = quiet; });
}

async::Task<Done> Preferences::pauseNotifications(std::optional<Instant> until) {
  return update([until](UserPrefs& work) { work.setPausedUntil(until); });
}

async::Task<Done> Preferences::hideRoom(std::string room) {
  // The room's last message when the task runs, not when it was asked for.
  std::uint64_t lastSeq = 0;
  const std::vector<RoomSummary>& rooms = directory_.rooms.get();
  const auto listed = std::ranges::find(rooms, room, &RoomSummary::roomId);
  // A room that is not listed is hidden with 0.
  if (listed != rooms.end()) lastSeq = listed->lastSeq;
  // Changes are named before they are awaited: GCC 12 destroys a temporary of a co_await twice.
  std::function<void(UserPrefs::Room&)> hide = [lastSeq](UserPrefs::Room& entry) { entry.setHidden(lastSeq); };
  co_return co_await updateRoom(std::move(room), std::move(hide));
}

async::Task<Outcome<std::string>> Preferences::createFolder(std::string name) {
  const std::optional<std::string> cut = folderNameFrom(name);
  if (!cut) co_return std::unexpected(Failure::cancelled());
  std::string id = newFolderId();
  std::function<void(UserPrefs&)> add = [folder = UserPrefs::Folder{id, *cut}](UserPrefs& work) {
    work.folders.push_back(folder);
  };
  // With another save in flight this returns at once, so the id can be answered before the folder
  // has been sent.
  const Done saved = co_await update(std::move(add));
  if (!saved) co_return std::unexpected(saved.error());
  co_return id;
}

async::Task<Done> Preferences::renameFolder(std::string id, std::string name) {
  const std::optional<std::string> cut = folderNameFrom(name);
  if (!cut) co_return Done{};
  std::function<void(UserPrefs&)> rename = [id = std::move(id), cut = *cut](UserPrefs& work) {
    const auto found = std::ranges::find(work.folders, id, &UserPrefs::Folder::id);
    if (found != work.folders.end()) found->name = cut;
  };
  co_return co_await update(std::move(rename));
}

async::Task<Done> Preferences::deleteFolder(std::string id) {
  return update([id = std::move(id)](UserPrefs& work) {
    std::erase_if(work.folders, [&id](const UserPrefs::Folder& folder) { return folder.id == id; });
    // Cleared in the same change as the folder, so no saved document has rooms pointing to a
    // folder deleted here.
    for (auto& [room, entry] : work.rooms) {
      if (entry.folder == id) entry.folder.reset();
    }
  });
}

}  // namespace corvane::app::model
