// The person's preferences: every change shows at once and is then saved as the whole document,
// one save at a time.
#include <QString>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <utility>

#include "app/model/AppModel.h"

namespace corvane::app::model {

namespace {

constexpr qsizetype kFolderNameGraphemes = 60;
const std::string kPrefsSaveFailedText = "Your settings could not be saved.";

AppModel* modelHoldingPrefs(const std::weak_ptr<ModelAnchor>& anchor) {
  const auto held = anchor.lock();
  return held ? held->model : nullptr;
}

// Trimmed of white space and line breaks and cut to its first 60 user-perceived characters;
// none when nothing is left.
std::optional<std::string> folderNameFrom(const std::string& name) {
  const QString trimmed = QString::fromStdString(name).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
  qsizetype count = 0;
  qsizetype end = trimmed.size();
  while (graphemes.toNextBoundary() >= 0) {
    if (++count == kFolderNameGraphemes) {
      end = graphemes.position();
      break;
    }
  }
  return trimmed.left(end).toStdString();
}

// "f" and the first 10 hexadecimal digits of a new random UUID, in lower case.
std::string newFolderId() {
  const QString digits = QUuid::createUuid().toString(QUuid::Id128).toLower();
  return "f" + digits.left(10).toStdString();
}

// Sends the newest preferences until no change waits. `old` is what a failed save puts back while
// the preferences still equal what it sent.
async::Task<void> sendPrefsSaves(std::weak_ptr<ModelAnchor> anchor, UserPrefs old, std::uint64_t generation) {
  while (true) {
    AppModel* model = modelHoldingPrefs(anchor);
    if (!model || model->sessionGeneration() != generation) co_return;
    const UserPrefs sent = model->prefs();
    const std::string document = sent.json();
    const std::shared_ptr<kit::ChatTransport> transport = model->transport();
    bool saved = false;
    try {
      if (transport) {
        const kit::HTTPResponse answer = co_await transport->send(
            "PUT", "/me/prefs", kit::Bytes(document.begin(), document.end()), "application/json");
        saved = answer.status >= 200 && answer.status <= 299;
      }
    } catch (...) {
      // Any failure reads the same to the user.
    }
    model = modelHoldingPrefs(anchor);
    // An answer for an earlier session, or another person's, changes nothing and sends nothing.
    if (!model || model->sessionGeneration() != generation) co_return;
    AccountState& account = model->account();
    if (!saved) {
      if (account.prefs.get() == sent) account.prefs.set(old);
      model->notices().error.set(kPrefsSaveFailedText);
    }
    if (!account.prefsSave || account.prefsSave->generation != generation || !account.prefsSave->waitingOld) {
      account.prefsSave.reset();
      co_return;
    }
    old = std::move(*account.prefsSave->waitingOld);
    account.prefsSave->waitingOld.reset();
  }
}

// Applies the change, shows it, and saves it: at once, or with the save after the one in flight.
async::Task<void> runPrefsChange(std::weak_ptr<ModelAnchor> anchor, std::function<void(UserPrefs&)> change) {
  AppModel* model = modelHoldingPrefs(anchor);
  if (!model) co_return;
  AccountState& account = model->account();
  const UserPrefs old = account.prefs.get();
  UserPrefs work = old;
  change(work);
  work.dropDefaultRooms();
  account.prefs.set(std::move(work));
  const std::uint64_t generation = model->sessionGeneration();
  if (account.prefsSave && account.prefsSave->generation == generation) {
    if (!account.prefsSave->waitingOld) account.prefsSave->waitingOld = old;
    co_return;
  }
  account.prefsSave = AccountState::PrefsSave{generation, std::nullopt};
  co_await sendPrefsSaves(anchor, old, generation);
}

async::Task<std::optional<std::string>> runCreateFolder(std::weak_ptr<ModelAnchor> anchor, std::string name) {
  const std::optional<std::string> cut = folderNameFrom(name);
  if (!cut) co_return std::nullopt;
  const std::string id = newFolderId();
  std::function<void(UserPrefs&)> change = [folder = UserPrefs::Folder{id, *cut}](UserPrefs& work) {
    work.folders.push_back(folder);
  };
  co_await runPrefsChange(std::move(anchor), std::move(change));
  co_return id;
}

async::Task<void> runHideRoom(std::weak_ptr<ModelAnchor> anchor, std::string room) {
  AppModel* model = modelHoldingPrefs(anchor);
  if (!model) co_return;
  std::uint64_t lastSeq = 0;
  for (const RoomSummary& summary : model->rooms()) {
    if (summary.roomId == room) {
      lastSeq = summary.lastSeq;
      break;
    }
  }
  std::function<void(UserPrefs::Room&)> hide = [lastSeq](UserPrefs::Room& entry) { entry.setHidden(lastSeq); };
  co_await model->updateRoomPrefs(std::move(room), std::move(hide));
}

// A name of only white space is refused silently; an unknown id changes nothing but still saves.
async::Task<void> runRenameFolder(std::weak_ptr<ModelAnchor> anchor, std::string id, std::string name) {
  const std::optional<std::string> cut = folderNameFrom(name);
  if (!cut) co_return;
  std::function<void(UserPrefs&)> change = [id = std::move(id), cut = *cut](UserPrefs& work) {
    const auto found = std::find_if(work.folders.begin(), work.folders.end(),
                                    [&id](const UserPrefs::Folder& folder) { return folder.id == id; });
    if (found != work.folders.end()) found->name = cut;
  };
  co_await runPrefsChange(std::move(anchor), std::move(change));
}

}  // namespace

async::Task<void> AppModel::updatePrefs(std::function<void(UserPrefs&)> change) {
  return runPrefsChange(anchor_, std::move(change));
}

async::Task<void> AppModel::updateRoomPrefs(std::string room, std::function<void(UserPrefs::Room&)> change) {
  return runPrefsChange(anchor_, [room = std::move(room), change = std::move(change)](UserPrefs& work) {
    UserPrefs::Room entry = work.rooms.contains(room) ? work.rooms.at(room) : UserPrefs::Room{};
    change(entry);
    work.rooms.insert_or_assign(room, std::move(entry));
  });
}

async::Task<void> AppModel::setNotify(std::optional<std::string> level, std::optional<bool> preview) {
  return runPrefsChange(anchor_, [level = std::move(level), preview](UserPrefs& work) {
    if (level) work.notify.level = *level;
    if (preview) work.notify.preview = *preview;
  });
}

async::Task<void> AppModel::setQuiet(std::optional<UserPrefs::Quiet> quiet) {
  return runPrefsChange(anchor_, [quiet = std::move(quiet)](UserPrefs& work) { work.notify.quiet = quiet; });
}

async::Task<std::optional<std::string>> AppModel::createFolder(std::string name) {
  return runCreateFolder(anchor_, std::move(name));
}

async::Task<void> AppModel::renameFolder(std::string id, std::string name) {
  return runRenameFolder(anchor_, std::move(id), std::move(name));
}

async::Task<void> AppModel::deleteFolder(std::string id) {
  return runPrefsChange(anchor_, [id = std::move(id)](UserPrefs& work) {
    std::erase_if(work.folders, [&id](const UserPrefs::Folder& folder) { return folder.id == id; });
    for (auto& [room, entry] : work.rooms) {
      if (entry.folder == id) entry.folder.reset();
    }
  });
}

async::Task<void> AppModel::hideRoom(std::string room) { return runHideRoom(anchor_, std::move(room)); }

}  // namespace corvane::app::model
