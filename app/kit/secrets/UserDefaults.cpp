/*
 * Keeps the application's small settings in two QSettings files, one for the application itself
 * and one for the group, which holds the push owner. Each setter changes a value and syncs it to
 * disk under one mutex that the getters take too. Names that become part of a key are checked or
 * encoded first, so that one store or user cannot reach another's entry. Values read back are
 * checked for type or form where a wrong one would matter, and a value that fails is treated as
 * absent.
 */
#include "app/kit/secrets/UserDefaults.h"

#include <QDateTime>
#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <stdexcept>

namespace corvane::app::kit {

namespace {

// These strings are the names in the settings file; changing one leaves the values saved under the
// old name unread.
const QString storeEventsKey = QStringLiteral("storeEvents");
const QString pushOwnerKey = QStringLiteral("pushOwner");
const QString extraCAFileKey = QStringLiteral("extraCAFile");
const QString audienceKey = QStringLiteral("audience");
const QString lastEmailKey = QStringLiteral("lastEmail");
const QString gifFixturesKey = QStringLiteral("gifFixtures");
const QString groupScope = QStringLiteral("group.com.corvane.chat");

// C++ division cuts towards zero, so a negative remainder takes one more second off to round down:
// -1500 ms gives -1 with remainder -500, hence -2, while 1500 ms gives 1.
QString isoUtc(Date now) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  // Whole seconds, as the entries have always been written.
  const auto seconds = milliseconds.count() / 1000 - (milliseconds.count() % 1000 < 0 ? 1 : 0);
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// "signedOut/<store>": the store name is checked, so it cannot reach another key or group.
QString signedOutKey(const std::string& store) {
  const bool named = !store.empty() && std::all_of(store.begin(), store.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
  if (!named) throw std::invalid_argument("a token store name is letters, digits, \".\", \"-\" and \"_\"");
  // The slash is QSettings' group separator, so the marks sit in a group of their own, outside the
  // top-level keys that `removeDrafts` goes through.
  return QStringLiteral("signedOut/") + QString::fromStdString(store);
}

// "<prefix><store>": the store id is letters and digits, so it cannot reach another key or group.
QString storeKey(const char* prefix, const std::string& store) {
  const bool named = !store.empty() && std::all_of(store.begin(), store.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  if (!named) throw std::invalid_argument("a store id is letters and digits");
  // Prefix "device:" and store "ab12" give "device:ab12". Dots, dashes and underscores are refused
  // here, unlike in a token store's name.
  return QString::fromLatin1(prefix) + QString::fromStdString(store);
}

// What the service accepts as a device id in a request path; anything else in the settings was not
// written by us and names no device.
bool isDeviceId(const QString& id) {
  constexpr qsizetype kLongestId = 128;
  // "." and ".." consist of allowed characters but would mean a folder or its parent in a path, so
  // they are refused by name.
  if (id.isEmpty() || id.size() > kLongestId || id == QStringLiteral(".") || id == QStringLiteral("..")) return false;
  return std::all_of(id.begin(), id.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
           u == ':' || u == '_';
  });
}

// QSettings reads "/" and "\\" in a key as group separators and folds repeated ones: an own id
// is kept apart from every other one only once they are encoded.
QString verifiedMarksKey(const std::string& ownId) {
  QString key = QStringLiteral("verified:");
  for (const QChar c : QString::fromStdString(ownId)) {
    // The percent sign is encoded too, or two ids could meet: "a/b" becomes "a%2Fb", while an id
    // that already reads "a%2Fb" becomes "a%252Fb".
    if (c == QLatin1Char('%')) {
      key += QStringLiteral("%25");
    } else if (c == QLatin1Char('/')) {
      key += QStringLiteral("%2F");
    } else if (c == QLatin1Char('\\')) {
      key += QStringLiteral("%5C");
    } else {
      key += c;
    }
  }
  return key;
}

}  // namespace

struct UserDefaults::Files {
  std::unique_ptr<QSettings> standard;
  std::unique_ptr<QSettings> group;
};

UserDefaults::UserDefaults() : files_(std::make_unique<Files>()) {
  // This constructor takes the organisation and application names from QCoreApplication, so they
  // must be set before this object is made.
  files_->standard = std::make_unique<QSettings>();
  // The third argument is QSettings' organisation name; giving the group's name there keeps these
  // values in a file apart from the standard one.
  files_->group = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, groupScope);
}

UserDefaults::UserDefaults(std::filesystem::path folder) : files_(std::make_unique<Files>()) {
  // With explicit paths both files lie in the given folder, so objects made for different folders
  // share no settings.
  const auto file = [&folder](const char* name) { return QString::fromStdString((folder / name).string()); };
  files_->standard = std::make_unique<QSettings>(file("standard.ini"), QSettings::IniFormat);
  files_->group = std::make_unique<QSettings>(file("group.com.corvane.chat.ini"), QSettings::IniFormat);
}

// Defined here because the unique_ptr can delete Files only where the struct is complete.
UserDefaults::~UserDefaults() = default;

void UserDefaults::logStoreEvent(const std::string& event, Date now, const std::optional<std::string>& appVersion) {
  // An event "opened" from app 1.2 reads "1970-01-01T00:00:01Z opened (app 1.2)"; an unknown
  // version is written as "?".
  const QString entry = isoUtc(now) + ' ' + QString::fromStdString(event) + " (app " +
                        QString::fromStdString(appVersion.value_or("?")) + ')';
  // Reading, extending and writing back the list happen under one hold of the lock; two calls
  // interleaved would lose an entry.
  std::lock_guard guard(lock_);
  QStringList events = files_->standard->value(storeEventsKey).toStringList();
  // New entries go last and the trim takes from the front, so the oldest go first. The loop also
  // shortens a stored list that is several entries over the limit.
  events.append(entry);
  while (static_cast<std::size_t>(events.size()) > storeEventLimit) events.removeFirst();
  files_->standard->setValue(storeEventsKey, events);
  // Without this the change can stay in memory until Qt's event loop writes it, and a crash before
  // then would lose it.
  files_->standard->sync();
}

std::vector<std::string> UserDefaults::storeEvents() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> events;
  // An INI file gives a list of one entry back as a plain string, which toStringList turns into a
  // list of one again.
  for (const QString& entry : files_->standard->value(storeEventsKey).toStringList()) {
    events.push_back(entry.toStdString());
  }
  return events;
}

void UserDefaults::setSignedOutMark(const std::string& store, bool marked) {
  // Built before anything is touched, so a bad store name throws with the settings unchanged.
  const QString key = signedOutKey(store);
  std::lock_guard guard(lock_);
  if (marked) {
    files_->standard->setValue(key, true);
  } else {
    // An unmarked store has no key at all, which `hasSignedOutMark` reads as its default, false.
    files_->standard->remove(key);
  }
  files_->standard->sync();
}

bool UserDefaults::hasSignedOutMark(const std::string& store) const {
  const QString key = signedOutKey(store);
  std::lock_guard guard(lock_);
  return files_->standard->value(key, false).toBool();
}

void UserDefaults::setAudience(const std::string& audience) {
  std::lock_guard guard(lock_);
  files_->standard->setValue(audienceKey, QString::fromStdString(audience));
  files_->standard->sync();
}

std::optional<std::string> UserDefaults::audience() const {
  std::lock_guard guard(lock_);
  const QVariant value = files_->standard->value(audienceKey);
  // A missing key gives an invalid QVariant, and a hand-written INI value with an unquoted comma
  // gives a list; both come back absent. Empty text counts as present.
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString().toStdString();
}

void UserDefaults::setLastEmail(const std::string& email) {
  std::lock_guard guard(lock_);
  files_->standard->setValue(lastEmailKey, QString::fromStdString(email));
  files_->standard->sync();
}

std::optional<std::string> UserDefaults::lastEmail() const {
  std::lock_guard guard(lock_);
  const QVariant value = files_->standard->value(lastEmailKey);
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString().toStdString();
}

void UserDefaults::setPushOwner(const std::optional<std::string>& owner) {
  std::lock_guard guard(lock_);
  // Only an absent owner removes the key; an empty one is stored as it is.
  if (owner) {
    files_->group->setValue(pushOwnerKey, QString::fromStdString(*owner));
  } else {
    files_->group->remove(pushOwnerKey);
  }
  files_->group->sync();
}

std::optional<std::string> UserDefaults::pushOwner() const {
  std::lock_guard guard(lock_);
  const QVariant value = files_->group->value(pushOwnerKey);
  // Only presence is tested here, so a value of another type is converted to text, unlike in
  // `audience`.
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

void UserDefaults::setDeviceOf(const std::string& store, const std::optional<std::string>& device) {
  const QString key = storeKey("device:", store);
  std::lock_guard guard(lock_);
  // An empty id means no device and removes the key, just as an absent one does.
  if (device && !device->empty()) {
    files_->standard->setValue(key, QString::fromStdString(*device));
  } else {
    files_->standard->remove(key);
  }
  files_->standard->sync();
}

std::optional<std::string> UserDefaults::deviceOf(const std::string& store) const {
  const QString key = storeKey("device:", store);
  std::lock_guard guard(lock_);
  const QVariant value = files_->standard->value(key);
  // A stored value that could not be a device id counts as no device, the same as a missing key.
  if (value.typeId() != QMetaType::QString || !isDeviceId(value.toString())) return std::nullopt;
  return value.toString().toStdString();
}

void UserDefaults::setReplacedDevices(const std::string& store, const std::vector<std::string>& devices) {
  const QString key = storeKey("replacedDevices:", store);
  QStringList ids;
  for (const std::string& device : devices) ids.append(QString::fromStdString(device));
  std::lock_guard guard(lock_);
  // An empty list is kept as no key, which `replacedDevices` reads back as an empty list.
  if (ids.isEmpty()) {
    files_->standard->remove(key);
  } else {
    files_->standard->setValue(key, ids);
  }
  files_->standard->sync();
}

std::vector<std::string> UserDefaults::replacedDevices(const std::string& store) const {
  const QString key = storeKey("replacedDevices:", store);
  std::lock_guard guard(lock_);
  std::vector<std::string> devices;
  for (const QString& id : files_->standard->value(key).toStringList()) {
    // Bad ids are dropped one by one and the rest keep their order, whereas a single bad entry
    // voids the whole of `verifiedMarks`.
    if (isDeviceId(id)) devices.push_back(id.toStdString());
  }
  return devices;
}

void UserDefaults::setExtraCAFile(const std::optional<std::string>& file) {
  std::lock_guard guard(lock_);
  if (file && !file->empty()) {
    files_->standard->setValue(extraCAFileKey, QString::fromStdString(*file));
  } else {
    files_->standard->remove(extraCAFileKey);
  }
  files_->standard->sync();
}

std::optional<std::string> UserDefaults::extraCAFile() const {
  std::lock_guard guard(lock_);
  const QString file = files_->standard->value(extraCAFileKey).toString();
  // A missing key converts to empty text, so missing and empty both mean no file, in line with the
  // setter.
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}

std::optional<UserDefaults::VerifiedMarks> UserDefaults::verifiedMarks(const std::string& ownId) const {
  std::lock_guard guard(lock_);
  const QVariant value = files_->standard->value(verifiedMarksKey(ownId));
  // Absent means there is no readable record; a stored map without entries comes back as an empty
  // set of marks instead.
  if (!value.isValid() || value.typeId() != QMetaType::QVariantMap) return std::nullopt;
  VerifiedMarks marks;
  const QVariantMap stored = value.toMap();
  for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
    // One value that is not text gives up the whole record, so a caller does not take a partial
    // set for the full one.
    if (it.value().typeId() != QMetaType::QString) return std::nullopt;
    marks.emplace(it.key().toStdString(), it.value().toString().toStdString());
  }
  return marks;
}

void UserDefaults::setVerifiedMarks(const std::string& ownId, const VerifiedMarks& marks) {
  QVariantMap stored;
  // The marks are saved as one map value, so user ids are not settings keys and need no encoding.
  // Saving replaces the whole record: a user missing from `marks` loses the earlier entry.
  for (const auto& [user, keyText] : marks)
    stored.insert(QString::fromStdString(user), QString::fromStdString(keyText));
  std::lock_guard guard(lock_);
  files_->standard->setValue(verifiedMarksKey(ownId), stored);
  files_->standard->sync();
}

bool UserDefaults::removeDrafts() {
  std::lock_guard guard(lock_);
  bool removed = false;
  // childKeys returns its own list of the top-level keys, so removing entries does not disturb the
  // loop.
  for (const QString& key : files_->standard->childKeys()) {
    if (!key.startsWith(QStringLiteral("draft:"))) continue;
    files_->standard->remove(key);
    removed = true;
  }
  // The file is synced only when a draft was found, which is also what the result tells the
  // caller.
  if (removed) files_->standard->sync();
  return removed;
}

std::optional<std::string> UserDefaults::gifFixtures() const {
  std::lock_guard guard(lock_);
  const QVariant value = files_->standard->value(gifFixturesKey);
  // As with `audience`, only a value that reads back as text counts.
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString().toStdString();
}

}  // namespace corvane::app::kit
