/*
 * Tests the per-owner sealed SQLite stores and the settings around them. Opening a store brings
 * together a database file, a key item in the keychain and the event log. The tests change one of
 * these behind the store's back, through a second SQLite connection, the file system or an
 * injected keychain failure, and then look at what opening or reading does. A refused opening
 * arrives as a NativeError whose kind and reason text decide what the user is offered, so the
 * tests compare the texts literally. They also check what must stay untouched: key writes, file
 * size and logged events.
 */
#include <gtest/gtest.h>
#include <QSettings>
#include <QStringList>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/kit/http/tests/TestBytes.h"
#include "app/kit/secrets/DeviceStores.h"
#include "app/kit/secrets/StoreFile.h"
#include "app/kit/secrets/tests/StoreFixture.h"

namespace corvane::app::kit {
namespace {

using bridge::NativeError;
using testing::StoreFixture;

// Runs one statement on the database file beside the store's own connection.
void exec(const std::filesystem::path& file, const std::string& sql, const Bytes& blob = {}) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
  // Binds the blob only when the statement has a parameter. SQLITE_TRANSIENT makes SQLite take its
  // own copy, so the caller's bytes need not outlive the call.
  if (sql.find('?') != std::string::npos) {
    sqlite3_bind_blob(statement, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  }
  // One step runs a changing statement to its end. A statement that returns rows would give
  // SQLITE_ROW here and fail the check.
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sql;
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// The failure of opening the owner's store, which must fail with NativeError.
NativeError openFailure(DeviceStores& stores, const std::string& owner) {
  try {
    (void)stores.open(owner);
  } catch (const NativeError& error) {
    return error;
  }
  // ADD_FAILURE records the failure without leaving the function, so a value still has to be
  // returned to the caller.
  ADD_FAILURE() << "the store opened";
  return NativeError::state("opened");
}

// The reason of opening's NativeError Storage.
std::string expectOpenFails(DeviceStores& stores, const std::string& owner) {
  const NativeError error = openFailure(stores, owner);
  EXPECT_EQ(error.kind(), NativeError::Kind::Storage);
  return error.reason();
}

unsigned modeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  // The mask drops the file type and keeps the permission bits together with setuid, setgid and
  // sticky. A plain file with mode 0100600 gives 0600, and a folder with setgid would give 02700
  // and so differ from 0700.
  return status.st_mode & 07777;
}

// While it lives, the default SQLite file system with one change: the first connection that finds
// the database locked and sleeps before trying again says so, and sleeps until the test lets it go.
// A test so knows that a writer has met another connection's lock, and ends that lock only then.
class FirstLockWait {
 public:
  FirstLockWait() : base_(sqlite3_vfs_find(nullptr)) {
    // A copy of the default file system, so its other functions go on working as before and xSleep
    // alone is exchanged. The name must differ, since SQLite finds file systems by name.
    wrapped_.vfs = *base_;
    wrapped_.vfs.zName = "corvane-first-lock-wait";
    wrapped_.vfs.xSleep = &sleep;
    wrapped_.owner = this;
    // The 1 makes this the default for connections opened from now on. Those already open keep the
    // file system they were opened with.
    sqlite3_vfs_register(&wrapped_.vfs, 1);
  }
  // Lets a sleeping connection go before the file system is withdrawn, then makes the former one
  // the default again. Connections opened through the wrapper must be closed by then, since they
  // point into this object.
  ~FirstLockWait() {
    release();
    sqlite3_vfs_unregister(&wrapped_.vfs);
    sqlite3_vfs_register(base_, 1);
  }
  // SQLite keeps the address of wrapped_, and owner points back to this object, so a copy would
  // refer to the wrong one.
  FirstLockWait(const FirstLockWait&) = delete;
  FirstLockWait& operator=(const FirstLockWait&) = delete;

  // Waits until a connection sleeps on a lock; false when none did before the hang guard.
  bool waitUntilWaiting() {
    std::unique_lock lock(mutex_);
    // The condition is looked at before waiting, so a connection that went to sleep before this
    // call is noticed as well.
    return changed_.wait_for(lock, std::chrono::minutes(5), [this] { return waiting_; });
  }
  void release() {
    const std::lock_guard lock(mutex_);
    // The flag stays set, so a first sleeper that comes after the release does not block either.
    // The waiting side and the sleeping side share one condition variable, hence notify_all.
    released_ = true;
    changed_.notify_all();
  }

 private:
  struct Wrapped {
    sqlite3_vfs vfs;  // first, so SQLite's pointer to it is one to the whole
    FirstLockWait* owner;
  };

  // SQLite calls this when a connection's lock wait pauses between tries. The first call reports
  // itself and blocks, giving up the mutex meanwhile so that waitUntilWaiting and release can take
  // it. Later calls come back at once and still report the full time as slept.
  static int sleep(sqlite3_vfs* vfs, int microseconds) {
    FirstLockWait& self = *reinterpret_cast<Wrapped*>(vfs)->owner;
    std::unique_lock lock(self.mutex_);
    if (!self.waiting_) {
      self.waiting_ = true;
      self.changed_.notify_all();
      self.changed_.wait_for(lock, std::chrono::minutes(5), [&self] { return self.released_; });
    }
    return microseconds;
  }

  sqlite3_vfs* base_;
  Wrapped wrapped_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool released_ = false;
};

// Gives each test a fresh fixture and a DeviceStores over it. The order of the members matters:
// stores takes its settings from fixture, so it is built after it and destroyed before it.
class SecureStoreTest : public ::testing::Test {
 protected:
  StoreFixture fixture;
  DeviceStores stores{fixture.settings()};
};

TEST_F(SecureStoreTest, OwnerIdIsTheFirstHalfOfTheDigestInHex) {
  // SHA-256 gives 32 bytes, and the first 16 of them make these 32 hex digits. The id names the
  // key item in the keychain, so a change in how it is derived would leave existing stores without
  // their keys.
  EXPECT_EQ(DeviceStores::ownerId("a"), "ca978112ca1bbdcafac231b39a23dc4d");
  EXPECT_EQ(DeviceStores::ownerId("customer:o:u"), DeviceStores::ownerId("customer:o:u"));
  EXPECT_NE(DeviceStores::ownerId("customer:o:u"), DeviceStores::ownerId("staff:o:u"));
}

TEST_F(SecureStoreTest, PutGetReplaceDelete) {
  auto store = stores.open("customer:o:u");
  EXPECT_FALSE(store->get("k").has_value());
  store->put("k", bytesOf("one"));
  EXPECT_EQ(store->get("k"), bytesOf("one"));
  store->put("k", bytesOf("two"));
  EXPECT_EQ(store->get("k"), bytesOf("two"));
  // An empty value is a stored value: it reads back as empty bytes, not as absent.
  store->put("empty", Bytes{});
  EXPECT_EQ(store->get("empty"), Bytes{});
  store->deleteKey("k");
  store->deleteKey("k");  // a missing key is no error
  EXPECT_FALSE(store->get("k").has_value());
}

// A disk that fills up (here the connection's page limit) fails writes with a reason of its own,
// and loses nothing stored; once there is room, writes go through again.
TEST_F(SecureStoreTest, AWriteWithoutRoomSaysTheDiskIsFull) {
  const std::filesystem::path file = fixture.root / "full.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE kv (k TEXT PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  // The page limit belongs to this connection and is not stored in the file, so the store is built
  // on this very connection. With SQLite's usual pages of 4096 bytes, 8 pages hold 32 KiB, while
  // 64 values of 2048 bytes would need 128 KiB.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA max_page_count = 8", nullptr, nullptr, nullptr), SQLITE_OK);
  SecureStore store(db, secure::SecretBuffer(std::vector<std::uint8_t>(32, 7)));
  store.put("kept", bytesOf("kept"));
  const Bytes large(2048, 0x61);
  std::string reason;
  for (int i = 0; i < 64 && reason.empty(); ++i) {
    try {
      store.put("k" + std::to_string(i), large);
    } catch (const NativeError& error) {
      EXPECT_EQ(error.kind(), NativeError::Kind::Storage);
      // A reason that is not empty ends the loop, so the first refused write is the one looked at.
      reason = error.reason();
    }
  }
  EXPECT_EQ(reason, SecureStore::diskFull);
  EXPECT_EQ(store.get("kept"), bytesOf("kept"));
  // Deleting gives pages back inside the file, and SQLite reuses them without growing past the
  // limit.
  store.deleteKey("k0");
  store.deleteKey("k1");
  store.put("again", bytesOf("room again"));
  EXPECT_EQ(store.get("again"), bytesOf("room again"));
}

TEST_F(SecureStoreTest, ValuesPersistSealedAcrossReopening) {
  const Bytes secret = bytesOf("a secret value that must not be on disk");
  stores.open("o")->put("room/1", secret);
  EXPECT_EQ(stores.open("o")->get("room/1"), secret);
  // Both handles above are gone. SQLite moves the -wal contents into the main file when the last
  // connection closes, so the sealed value is in the bytes searched here and not in a file beside
  // it.
  std::ifstream file(stores.databaseFile("o"), std::ios::binary);
  std::string content(std::filesystem::file_size(stores.databaseFile("o")), '\0');
  file.read(content.data(), static_cast<std::streamsize>(content.size()));
  EXPECT_EQ(content.find("a secret value"), std::string::npos);
}

TEST_F(SecureStoreTest, AValueOpensOnlyInItsOwnRowAndWhole) {
  auto store = stores.open("o");
  store->put("a", bytesOf("value of a"));
  store->put("b", bytesOf("value of b"));
  const auto file = stores.databaseFile("o");
  // The sealed bytes of "a" are intact and the key is the same, yet they must not open as "b": a
  // value is tied to the name of its row. Otherwise whoever can write to the file could swap
  // values unnoticed.
  exec(file, "UPDATE kv SET v = (SELECT v FROM kv WHERE k = 'a') WHERE k = 'b'");
  EXPECT_FALSE(store->get("b").has_value());
  EXPECT_EQ(store->get("a"), bytesOf("value of a"));
  // Bytes the store did not seal, here 27 and then 28 of them, read as absent. They give neither
  // an error nor an empty value.
  exec(file, "UPDATE kv SET v = ? WHERE k = 'a'", Bytes(27, 0x01));
  EXPECT_FALSE(store->get("a").has_value());
  exec(file, "INSERT INTO kv (k, v) VALUES ('c', ?)", Bytes(28, 0x00));
  EXPECT_FALSE(store->get("c").has_value());
}

TEST_F(SecureStoreTest, ListsKeysByPrefixBytes) {
  auto store = stores.open("o");
  const std::string smiley = "\xF0\x9F\x98\x80";  // U+1F600, past U+FFFF in byte order
  const std::string maxBmp = "\xEF\xBF\xBF";      // U+FFFF
  // The keys surround the prefix "room" closely: "roo" is too short, "rp" sorts just behind the
  // matches, and "rooms" matches "room" but not "room/".
  for (const std::string& key :
       {std::string("room"), std::string("room/1"), std::string("room/2"), "room" + smiley, "room" + maxBmp + "x",
        std::string("roo"), std::string("rooms"), std::string("other"), std::string("rp")}) {
    store->put(key, bytesOf("v"));
  }
  struct Case {
    std::string prefix;
    std::vector<std::string> keys;
  };
  // In bytes, U+1F600 starts with F0 and so sorts after U+FFFF, which starts with EF. A search for
  // "room" that ended at "room" plus U+FFFF would miss two of the six keys, the one with the emoji
  // and the one with "x" behind U+FFFF.
  const Case cases[] = {
      {"room/", {"room/1", "room/2"}},
      {"room", {"room", "room/1", "room/2", "rooms", "room" + maxBmp + "x", "room" + smiley}},
      {"room" + maxBmp, {"room" + maxBmp + "x"}},
      {"zzz", {}},
      {"", {"other", "roo", "room", "room/1", "room/2", "rooms", "room" + maxBmp + "x", "room" + smiley, "rp"}},
  };
  for (const auto& c : cases) {
    auto keys = store->list(c.prefix);
    auto expected = c.keys;
    // Both sides are sorted, so the order in which list returns the keys is not part of the check.
    std::sort(keys.begin(), keys.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected) << c.prefix;
  }
}

TEST_F(SecureStoreTest, TwoOwnersTwoFilesAndTwoKeys) {
  auto first = stores.open("customer:o:u");
  auto second = stores.open("staff:o:u");
  first->put("k", bytesOf("1"));
  second->put("k", bytesOf("2"));
  EXPECT_EQ(first->get("k"), bytesOf("1"));
  EXPECT_EQ(second->get("k"), bytesOf("2"));
  EXPECT_TRUE(std::filesystem::exists(stores.databaseFile("customer:o:u")));
  EXPECT_TRUE(std::filesystem::exists(stores.databaseFile("staff:o:u")));
  // One key item for each owner, though the two names differ in their first part alone.
  EXPECT_EQ(fixture.keychain->itemCount(), 2u);
  EXPECT_TRUE(fixture.keychain->read(DeviceStores::keyService, DeviceStores::ownerId("staff:o:u")));
}

TEST_F(SecureStoreTest, FolderAndFilesAreTheOwnersOnly) {
  stores.open("o")->put("k", bytesOf("v"));
  // Kept open for the -wal check below, since SQLite removes that file when the last connection
  // closes.
  auto held = stores.open("o");
  EXPECT_EQ(modeOf(stores.folder()), 0700u);
  EXPECT_EQ(modeOf(stores.folder().parent_path()), 0700u);
  EXPECT_EQ(modeOf(stores.databaseFile("o")), 0600u);
  EXPECT_EQ(modeOf(stores.databaseFile("o").string() + "-wal"), 0600u);
}

// A file that holds values while its key is gone is that store's failure, never a new key: a new
// key would show the device as new and lose every value behind it. The file keeps every row, so
// that the key coming back (or a reset) decides.
TEST_F(SecureStoreTest, AStoreWhoseKeyIsGoneIsUnreadableAndKeepsEverything) {
  stores.open("o")->put("old", bytesOf("v"));
  const auto removedKey = fixture.keychain->read(DeviceStores::keyService, DeviceStores::ownerId("o"));
  fixture.keychain->remove(DeviceStores::keyService, DeviceStores::ownerId("o"));
  // Counted before the refused opening, so that the comparison afterwards shows a key made in
  // between, even one removed again.
  const int writes = fixture.keychain->writes();
  const NativeError refused = openFailure(stores, "o");
  EXPECT_EQ(refused.reason(), "This device's chat store can't be read: its key is missing from the keyring.");
  EXPECT_TRUE(isUnreadableStore(refused));
  EXPECT_EQ(fixture.keychain->writes(), writes) << "no key was made";
  const auto events = fixture.defaults->storeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "2024-01-01T00:00:00Z store created (app 2.1)");
  EXPECT_EQ(events[1], "2024-01-01T00:00:00Z store found without its key (app 2.1)");

  fixture.keychain->write(DeviceStores::keyService, DeviceStores::ownerId("o"), removedKey->bytes());
  EXPECT_EQ(stores.open("o")->get("old"), bytesOf("v")) << "the key back, the store reads again";
}

// A file without values loses nothing to a new key.
TEST_F(SecureStoreTest, AnEmptyStoreWithoutItsKeyGetsANewOne) {
  auto first = stores.open("o");
  first->put("k", bytesOf("v"));
  first->deleteKey("k");
  // The handle is let go first, so that the next opening has to ask the keychain for the key and
  // can't go on with the open store.
  first.reset();
  // The old item is hidden but still there. Writes pass under this failure, so the new key takes
  // the place of the old one and can be read once the failure is cleared.
  fixture.keychain->failWith(KeychainFailure::notFound);
  auto store = stores.open("o");
  fixture.keychain->clearFailure();
  // One write for the first opening and one for the new key.
  EXPECT_EQ(fixture.keychain->writes(), 2);
  store->put("k", bytesOf("new"));
  EXPECT_EQ(store->get("k"), bytesOf("new"));
  EXPECT_EQ(fixture.defaults->storeEvents().back(), "2024-01-01T00:00:00Z store found without its key (app 2.1)");
}

TEST_F(SecureStoreTest, OnlyANotFoundKeyItemMakesANewKey) {
  struct Case {
    KeychainFailure failure;
    std::string reason;
  };
  const Case cases[] = {
      {KeychainFailure::locked, "Keyring error -25308"},
      {KeychainFailure::dismissed, "Keyring error -25308"},
      {KeychainFailure::noService, "Keyring error " + std::to_string(KeychainError::notAvailable)},
      {KeychainFailure::other, "Keyring error " + std::to_string(KeychainError::internal)},
  };
  for (const auto& c : cases) {
    // A fixture for each case, so that the counts of key writes and events start at zero.
    StoreFixture own;
    DeviceStores ownStores(own.settings());
    own.keychain->failWith(c.failure);
    EXPECT_EQ(expectOpenFails(ownStores, "o"), c.reason);
    own.keychain->clearFailure();
    EXPECT_EQ(own.keychain->writes(), 0);
    // The keychain has to answer before anything is made. A file left behind by a failed opening
    // would later be a store without a key.
    EXPECT_FALSE(std::filesystem::exists(ownStores.databaseFile("o")));
    EXPECT_TRUE(own.defaults->storeEvents().empty());
  }
  // An existing store whose keychain is locked keeps its key and its values.
  stores.open("o")->put("k", bytesOf("v"));
  fixture.keychain->failWith(KeychainFailure::locked);
  EXPECT_EQ(expectOpenFails(stores, "o"), "Keyring error -25308");
  fixture.keychain->clearFailure();
  EXPECT_EQ(stores.open("o")->get("k"), bytesOf("v"));
  // The single write is the one that made the store; the locked opening added none.
  EXPECT_EQ(fixture.keychain->writes(), 1);
}

TEST_F(SecureStoreTest, AnotherKeyInTheKeyringDoesNotOpenTheStore) {
  stores.open("o")->put("k", bytesOf("v"));
  const std::string id = DeviceStores::ownerId("o");
  const auto kept = fixture.keychain->read(DeviceStores::keyService, id);
  // This key has the right length, so its size gives nothing away. That it is the wrong one shows
  // when the stored values don't open with it.
  fixture.keychain->write(DeviceStores::keyService, id, Bytes(32, 0x5A));
  EXPECT_EQ(openFailure(stores, "o").reason(),
            "This device's chat store can't be read: the key in the keyring doesn't open it.");
  EXPECT_EQ(fixture.keychain->read(DeviceStores::keyService, id), secure::SecretBuffer(Bytes(32, 0x5A)))
      << "the item stays as it was";
  fixture.keychain->write(DeviceStores::keyService, id, kept->bytes());
  EXPECT_EQ(stores.open("o")->get("k"), bytesOf("v"));
}

// One value that opens shows the key is the store's: damage to another is no reason to give up
// the store (it reads as absent, as before).
TEST_F(SecureStoreTest, ADamagedValueAmongGoodOnesStillOpensTheStore) {
  auto store = stores.open("o");
  store->put("a", bytesOf("damaged"));
  store->put("b", bytesOf("good"));
  store.reset();
  // Row "a" comes first in key order, so an opening that judged the key by the first value alone
  // would refuse this store.
  exec(stores.databaseFile("o"), "UPDATE kv SET v = ? WHERE k = 'a'", Bytes(40, 0x01));
  auto reopened = stores.open("o");
  EXPECT_FALSE(reopened->get("a").has_value());
  EXPECT_EQ(reopened->get("b"), bytesOf("good"));
}

TEST_F(SecureStoreTest, AKeyItemOfTheWrongSizeIsAnErrorAndStays) {
  const std::string id = DeviceStores::ownerId("o");
  // An item of 16 bytes is there but is no usable key. It must count neither as missing, which
  // would lead to a new key, nor be overwritten.
  fixture.keychain->write(DeviceStores::keyService, id, Bytes(16, 0x07));
  EXPECT_EQ(expectOpenFails(stores, "o"), "Keyring error 0");
  EXPECT_EQ(fixture.keychain->read(DeviceStores::keyService, id), secure::SecretBuffer(Bytes(16, 0x07)));
}

// Whatever is at the store's name and is no intact store is damage, never an empty store: the
// device would otherwise open as new. The file is left as it was, for a reset to erase.
TEST_F(SecureStoreTest, ADamagedFileIsUnreadableAndLeftAsItWas) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> damage;
  };
  const Case cases[] = {
      {"emptied", [](const std::filesystem::path& file) { std::filesystem::resize_file(file, 0); }},
      {"cut to half",
       [](const std::filesystem::path& file) {
         // Half the file keeps the valid header at its start, so the damage lies in pages that are
         // gone. The 300 rows of 900 bytes, 270,000 bytes in all, make sure that there are many of
         // them.
         std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
       }},
      {"overwritten with other bytes",
       [](const std::filesystem::path& file) {
         std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
       }},
      {"a database without the table", [](const std::filesystem::path& file) { exec(file, "DROP TABLE kv"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFixture own;
    DeviceStores ownStores(own.settings());
    {
      auto store = ownStores.open("o");
      // Enough rows for the file to span many pages.
      for (int row = 0; row < 300; ++row) store->put("room:" + std::to_string(row), Bytes(900, 0x42));
    }
    const auto file = ownStores.databaseFile("o");
    // Were a -wal file left, it could still hold pages of the store, and damaging the main file
    // alone would not be the case meant here.
    ASSERT_FALSE(std::filesystem::exists(file.string() + "-wal")) << "closed and checkpointed";
    c.damage(file);
    // Measured after the damage, so the comparison below shows what the opening did to the file.
    const auto size = std::filesystem::file_size(file);
    const NativeError refused = openFailure(ownStores, "o");
    EXPECT_EQ(refused.reason(), "This device's chat store can't be read: the file is damaged.");
    EXPECT_TRUE(isUnreadableStore(refused));
    EXPECT_EQ(std::filesystem::file_size(file), size);
    // The one write made the key when the store was first opened.
    EXPECT_EQ(own.keychain->writes(), 1) << "no new key";
    EXPECT_EQ(own.defaults->storeEvents().back(), "2024-01-01T00:00:00Z store found damaged (app 2.1)");
  }
}

// Another program that holds the file locked (a database tool in exclusive mode, a backup in the
// middle of a write) makes the store busy, never damaged: nothing is written, no key is made, and
// the store opens whole once that program lets go.
TEST_F(SecureStoreTest, AStoreAnotherProgramHoldsIsInUseAndOpensOnceLetGo) {
  struct Case {
    const char* what;
    std::vector<const char*> holding;
    bool keyMissing;
  };
  // In exclusive locking mode a connection keeps its file lock after COMMIT until it closes. So
  // the second case holds the file with no transaction open, and the third shows that a lock is
  // reported before a missing key.
  const Case cases[] = {
      {"an exclusive transaction", {"PRAGMA locking_mode=EXCLUSIVE", "BEGIN EXCLUSIVE"}, false},
      {"exclusive mode after a write",
       {"PRAGMA locking_mode=EXCLUSIVE", "BEGIN EXCLUSIVE", "INSERT INTO kv (k, v) VALUES ('theirs', x'00')", "COMMIT"},
       false},
      {"an exclusive transaction while the key is missing", {"PRAGMA locking_mode=EXCLUSIVE", "BEGIN EXCLUSIVE"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFixture own;
    DeviceStoreSettings settings = own.settings();
    // Answered at once, so the test does not sit out the wait.
    settings.busyWait = std::chrono::milliseconds(0);
    DeviceStores ownStores(settings);
    ownStores.open("o")->put("room", bytesOf("kept"));
    const auto file = ownStores.databaseFile("o");
    if (c.keyMissing) own.keychain->remove(DeviceStores::keyService, DeviceStores::ownerId("o"));
    const int keyWrites = own.keychain->writes();
    const std::size_t events = own.defaults->storeEvents().size();

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    for (const char* sql : c.holding) ASSERT_EQ(sqlite3_exec(holder, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    // Taken after the holder's own statements, whose insert may have changed the file.
    const auto size = std::filesystem::file_size(file);
    const NativeError refused = openFailure(ownStores, "o");
    EXPECT_EQ(refused.kind(), NativeError::Kind::Storage);
    EXPECT_EQ(refused.reason(),
              "This device's chat store is in use by another program. Close that program, then try again.");
    EXPECT_TRUE(isStoreInUse(refused));
    EXPECT_FALSE(isUnreadableStore(refused)) << "no reset is offered";
    EXPECT_EQ(std::filesystem::file_size(file), size);
    EXPECT_EQ(own.keychain->writes(), keyWrites) << "no new key";
    EXPECT_EQ(own.defaults->storeEvents().size(), events) << "nothing noted as damage";
    // In the second case the transaction is already committed and this statement fails, which is
    // why its result is not checked. Closing the connection is what ends the exclusive mode there.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    if (c.keyMissing) {
      // Let go of, the store is looked at in full: values without their key are still refused.
      EXPECT_TRUE(isUnreadableStore(openFailure(ownStores, "o")));
    } else {
      // The row the other program added was not sealed by the store, but "room" still opens with
      // the key, so the store is accepted.
      EXPECT_EQ(ownStores.open("o")->get("room"), bytesOf("kept"));
    }
  }
}

TEST(StoreFileFault, OnlyCorruptionIsDamageAndOnlyLocksAreBusy) {
  struct Case {
    int code;
    storefile::FileFault fault;
  };
  // Extended codes carry their primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
  // & 0xff is 5, which is SQLITE_BUSY. They have to land in the same group as that code, or a
  // passing lock could be taken for something else.
  const Case cases[] = {
      {SQLITE_BUSY, storefile::FileFault::busy},
      {SQLITE_BUSY_SNAPSHOT, storefile::FileFault::busy},
      {SQLITE_BUSY_RECOVERY, storefile::FileFault::busy},
      {SQLITE_LOCKED, storefile::FileFault::busy},
      {SQLITE_LOCKED_SHAREDCACHE, storefile::FileFault::busy},
      {SQLITE_CORRUPT, storefile::FileFault::damaged},
      {SQLITE_CORRUPT_INDEX, storefile::FileFault::damaged},
      {SQLITE_NOTADB, storefile::FileFault::damaged},
      {SQLITE_IOERR_READ, storefile::FileFault::unavailable},
      {SQLITE_CANTOPEN, storefile::FileFault::unavailable},
      {SQLITE_PERM, storefile::FileFault::unavailable},
      {SQLITE_NOMEM, storefile::FileFault::unavailable},
      {SQLITE_FULL, storefile::FileFault::unavailable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(storefile::faultOf(c.code), c.fault) << sqlite3_errstr(c.code);
  }
}

TEST_F(SecureStoreTest, OnlyTheInUseFailuresOfferATry) {
  EXPECT_TRUE(isStoreInUse(NativeError::storage("This device's chat store is in use by another program. Anything")));
  EXPECT_FALSE(isStoreInUse(NativeError::storage("This device's chat store can't be read: the file is damaged.")));
  EXPECT_FALSE(isStoreInUse(NativeError::storage("Can't open this device's chat store.")));
  // The text matches but the kind does not, and both are needed. Changing the wording of a reason
  // therefore also changes which failures are recognised.
  EXPECT_FALSE(isStoreInUse(NativeError::state("This device's chat store is in use by another program.")));
}

// The file takes the store's name only once its table is there: a making cut short leaves no file
// that would later read as damage, and the next opening makes the store whole.
TEST_F(SecureStoreTest, AStoreIsMadeWholeOrNotAtAll) {
  std::filesystem::create_directories(stores.folder());
  const auto file = stores.databaseFile("o");
  // Stands for a making that was cut short. The leftover has its own name, so opening sees no
  // store yet, makes one, and leaves nothing under the making name.
  std::ofstream(storefile::makingFile(file), std::ios::binary) << "half";
  auto store = stores.open("o");
  store->put("k", bytesOf("v"));
  EXPECT_EQ(store->get("k"), bytesOf("v"));
  EXPECT_FALSE(std::filesystem::exists(storefile::makingFile(file)));
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(fixture.defaults->storeEvents().back(), "2024-01-01T00:00:00Z store created (app 2.1)");
}

TEST_F(SecureStoreTest, OnlyTheUnreadableStoresFailuresOfferTheReset) {
  EXPECT_TRUE(isUnreadableStore(NativeError::storage("This device's chat store can't be read: anything")));
  EXPECT_FALSE(isUnreadableStore(NativeError::storage("Store error")));
  EXPECT_FALSE(isUnreadableStore(NativeError::storage("Can't open this device's chat store.")));
  EXPECT_FALSE(isUnreadableStore(NativeError::storage("Keyring error -25308")));
  EXPECT_FALSE(isUnreadableStore(NativeError::state("This device's chat store can't be read: anything")));
}

TEST_F(SecureStoreTest, EraseClosesTheOpenStoreAndRemovesFilesAndKey) {
  auto held = stores.open("o");
  held->put("k", bytesOf("v"));
  const auto file = stores.databaseFile("o");
  ASSERT_TRUE(std::filesystem::exists(file.string() + "-wal"));
  // The store is erased while a handle to it is still out; the lines below show what that handle
  // does afterwards.
  stores.erase("o");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(file.string() + suffix)) << suffix;
  }
  EXPECT_EQ(fixture.keychain->itemCount(), 0u);
  EXPECT_FALSE(held->get("k").has_value());
  // On the erased store, reads answer as if it were empty, but a write throws, since a value
  // quietly dropped would be lost without notice.
  EXPECT_THROW(held->put("k", bytesOf("v")), NativeError);
  EXPECT_TRUE(held->list("").empty());

  // The next opening starts afresh; releasing the erased store later leaves it alone.
  auto fresh = stores.open("o");
  fresh->put("n", bytesOf("new"));
  // The old handle goes away after a new store has taken the same path. Its release must neither
  // close that store nor remove its files, and the -wal file shows that the new one is still open.
  held.reset();
  EXPECT_TRUE(std::filesystem::exists(file.string() + "-wal"));
  EXPECT_EQ(fresh->get("n"), bytesOf("new"));
  const auto events = fixture.defaults->storeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], "2024-01-01T00:00:00Z store erased (signed out and removed keys) (app 2.1)");
  EXPECT_EQ(events[2], "2024-01-01T00:00:00Z store created (app 2.1)");
  stores.erase("never opened");  // nothing there: no error
}

TEST_F(SecureStoreTest, TheEventLogKeepsTheTenNewest) {
  DeviceStores unversioned(fixture.settings(std::nullopt));
  // Eleven entries, one second apart, for a limit of ten: "event 0" drops out, so the oldest kept
  // is "event 1" at second 1 and the newest "event 10" at second 10.
  for (int i = 0; i < 11; ++i) {
    unversioned.logStoreEvent("event " + std::to_string(i));
    fixture.clock->advance(1);
  }
  const auto events = fixture.defaults->storeEvents();
  ASSERT_EQ(events.size(), 10u);
  EXPECT_EQ(events.front(), "2024-01-01T00:00:01Z event 1 (app ?)");
  EXPECT_EQ(events.back(), "2024-01-01T00:00:10Z event 10 (app ?)");
}

TEST_F(SecureStoreTest, PushOwnerIsSetAndRemoved) {
  stores.setPushOwner("customer:o:u");
  EXPECT_EQ(fixture.defaults->pushOwner(), "customer:o:u");
  stores.setPushOwner(std::nullopt);
  EXPECT_FALSE(fixture.defaults->pushOwner().has_value());
  UserDefaults reread(fixture.root / "settings");
  EXPECT_FALSE(reread.pushOwner().has_value());
}

TEST_F(SecureStoreTest, AudienceAndLastEmailAreKeptInTheStandardSettings) {
  EXPECT_FALSE(fixture.defaults->audience());
  EXPECT_FALSE(fixture.defaults->lastEmail());
  fixture.defaults->setAudience("staff");
  fixture.defaults->setLastEmail("ann@example.com");
  UserDefaults reread(fixture.root / "settings");
  EXPECT_EQ(reread.audience(), "staff");
  EXPECT_EQ(reread.lastEmail(), "ann@example.com");
  EXPECT_FALSE(reread.pushOwner()) << "the application group's settings are apart";
}

TEST_F(SecureStoreTest, DraftsOfOlderVersionsLeaveTheSettings) {
  const QString file = QString::fromStdString((fixture.root / "settings" / "standard.ini").string());
  {
    // The inner block destroys this QSettings, which writes its values to the file before
    // UserDefaults reads it.
    QSettings older(file, QSettings::IniFormat);
    older.setValue(QStringLiteral("draft:me:r1:"), QStringLiteral("words in the clear"));
    older.setValue(QStringLiteral("draft:me:r%2F1:root"), QStringLiteral("more words"));
    older.setValue(QStringLiteral("lastEmail"), QStringLiteral("ann@example.com"));
  }
  UserDefaults defaults(fixture.root / "settings");
  EXPECT_TRUE(defaults.removeDrafts());
  EXPECT_FALSE(defaults.removeDrafts()) << "nothing is left to remove";
  QSettings reread(file, QSettings::IniFormat);
  EXPECT_EQ(reread.childKeys(), QStringList{QStringLiteral("lastEmail")});
  // Reads the raw text of the file, because a key that is gone from the settings object could
  // still have its words on disk.
  std::ifstream text(file.toStdString());
  const std::string written((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.find("words"), std::string::npos);
}

TEST_F(SecureStoreTest, AnOwnersDevicesOutliveTheStoreAndOnlyDeviceIdsReadBack) {
  const std::string store = DeviceStores::ownerId("customer:o:u");
  auto opened = stores.open("customer:o:u");
  fixture.defaults->setDeviceOf(store, "device-1");
  fixture.defaults->setReplacedDevices(store, {"device-0", "device:9_a.b"});
  opened->close();
  stores.erase("customer:o:u");
  {
    // A second object over the same folder reads the values after the store and its files were
    // erased.
    UserDefaults reread(fixture.root / "settings");
    EXPECT_EQ(reread.deviceOf(store), "device-1");
    EXPECT_EQ(reread.replacedDevices(store), (std::vector<std::string>{"device-0", "device:9_a.b"}));
    EXPECT_FALSE(reread.deviceOf(DeviceStores::ownerId("customer:o:v"))) << "another owner's is apart";
  }
  fixture.defaults->setDeviceOf(store, std::nullopt);
  fixture.defaults->setReplacedDevices(store, {});
  EXPECT_FALSE(fixture.defaults->deviceOf(store));
  EXPECT_TRUE(fixture.defaults->replacedDevices(store).empty());

  // What someone else wrote there names no device, and a store id never reaches another key.
  const QString file = QString::fromStdString((fixture.root / "settings" / "standard.ini").string());
  {
    QSettings edited(file, QSettings::IniFormat);
    edited.setValue(QString::fromStdString("device:" + store), QStringLiteral("../org"));
    // One of the four entries is a device id. The others fail for a slash, for being empty, and,
    // with 129 plain letters, for length alone.
    edited.setValue(QString::fromStdString("replacedDevices:" + store),
                    QStringList{QStringLiteral("device-2"), QStringLiteral("a/b"), QString(), QString(129, 'x')});
  }
  UserDefaults reread(fixture.root / "settings");
  EXPECT_FALSE(reread.deviceOf(store));
  EXPECT_EQ(reread.replacedDevices(store), std::vector<std::string>{"device-2"});
  // The store id becomes part of the settings key, where ":" separates it from the prefix and
  // QSettings takes "/" as a group separator. Such ids are refused on writing and on reading
  // alike.
  for (const std::string bad : {"", "a/b", "../x", "a:b"}) {
    EXPECT_THROW(reread.setDeviceOf(bad, "device-1"), std::invalid_argument) << bad;
    EXPECT_THROW((void)reread.replacedDevices(bad), std::invalid_argument) << bad;
  }
}

TEST_F(SecureStoreTest, AWriterInAnotherConnectionIsWaitedFor) {
  // Declared before the store, so that the store's connection is opened through the wrapper and is
  // let go before the wrapper is withdrawn.
  FirstLockWait lockWait;
  auto store = stores.open("o");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(stores.databaseFile("o").c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, without any change having been made.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The other writer commits only once the store's write has met its lock and waits.
  std::atomic<bool> waited = false;
  // Runs on its own thread because put blocks this one. The commit comes before the release, so
  // the sleeping writer finds the lock free when it tries again; the other way round it could meet
  // the lock once more.
  std::thread committer([other, &lockWait, &waited] {
    waited = lockWait.waitUntilWaiting();
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    lockWait.release();
  });
  EXPECT_NO_THROW(store->put("k", bytesOf("v")));
  // The thread uses the other connection and sets the flag, so it must have ended before the flag
  // is checked and the connection closed.
  committer.join();
  EXPECT_TRUE(waited) << "the write never met the other connection's lock";
  sqlite3_close(other);
  EXPECT_EQ(store->get("k"), bytesOf("v"));
}

TEST_F(SecureStoreTest, ThreadsPuttingReadingAndListingLoseNothing) {
  auto store = stores.open("o");
  constexpr int threads = 4;
  constexpr int perThread = 150;
  std::atomic<int> wrongReads = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&store, &wrongReads, t] {
      for (int i = 0; i < perThread; ++i) {
        const std::string key = "t" + std::to_string(t) + "/" + std::to_string(i);
        // The index runs up to 149 and fits in a byte, so each value differs from the others of
        // its thread, and a mixed-up read shows.
        store->put(key, Bytes(64, static_cast<std::uint8_t>(i)));
        if (store->get(key) != Bytes(64, static_cast<std::uint8_t>(i))) ++wrongReads;
        // Lists at 0, 25, 50, 75, 100 and 125, while other threads may be writing. The number of
        // keys is not yet settled then, so the result is ignored and counted after the join.
        if (i % 25 == 0) (void)store->list("t");
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(wrongReads.load(), 0);
  // Four threads with 150 keys each make 600. The counts by thread below would show whose keys
  // were lost.
  EXPECT_EQ(store->list("t").size(), static_cast<std::size_t>(threads * perThread));
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(store->list("t" + std::to_string(t) + "/").size(), static_cast<std::size_t>(perThread));
  }
}

}  // namespace
}  // namespace corvane::app::kit
