/*
 * Runs the queue's operations against a real SQLite file and checks both what the caller gets and
 * what is stored. Calls go through the fixture's run(), while rows are read, and sometimes
 * planted, over a second connection. Expected failures are caught by failureOf() and sorted by
 * queueErrorOf() or isNotSignedIn(), and the tests then check that a failed operation left no row
 * and no file. Switching the principal between calls shows which rows belong to whom. poll() takes
 * the signal it reports, so its place between operations matters.
 */
#include <sys/stat.h>
#include <sys/types.h>

#include <fstream>
#include <functional>
#include <utility>

#include "app/kit/service/APIError.h"
#include "app/offline/QueueFolder.h"
#include "app/offline/QueueText.h"
#include "app/offline/tests/OfflineFixture.h"

namespace corvane::app::offline::testing {
namespace {

using kit::HTTPMethod;
using Value = SQLiteDatabase::Value;
using Null = SQLiteDatabase::Null;

// The mask drops the file type and keeps the permission bits, so a regular file with mode 0100600
// gives 0600. A path that cannot be read gives 0, which matches none of the expected modes.
unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

bool isNotSignedIn(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const kit::APIError& error) {
    // An APIError need not carry a sign-in error, so the optional is tested before it is compared.
    return error.authError() && *error.authError() == kit::AuthError::notSignedIn();
  } catch (...) {
    return false;
  }
}

// Callers name T themselves, since it cannot be deduced from a lambda. Null means that the call
// returned normally.
template <class T>
std::exception_ptr failureOf(std::function<T()> call) {
  try {
    call();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// A null pointer and an exception of another type both give nullopt, so a comparison with an
// expected kind fails instead of ending the test early.
std::optional<QueueError::Kind> queueErrorOf(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const QueueError& error) {
    return error.kind();
  } catch (...) {
  }
  return std::nullopt;
}

class OfflineQueueTest : public OfflineFixture {
 protected:
  // A refused row of `owner`, as the flush leaves one.
  std::int64_t refusedRow(const std::string& key, const std::string& owner = "o1:u1", const std::string& lane = "default") {
    // Rows are planted directly, so no service answer is needed. The owner, lane and key vary,
    // while the subject and organisation columns stay u1 and o1.
    SQLiteDatabase db(folder() / "queue.sqlite");
    db.query("INSERT INTO refused (owner, owner_sub, owner_org, lane, label, code, message, method, path, body, "
             "content_type, headers, idempotency_key, success_codes, refused_at) "
             "VALUES (?, 'u1', 'o1', ?, 'old', 'BAD', 'no', 'PUT', '/me/prefs', X'7B7D', 'application/json', '{}', ?, "
             "'DONE', 5)",
             {owner, lane, key});
    // SQLite keeps the last row id for each connection, so it is read from the one that inserted.
    return db.lastInsertRowId();
  }
};

TEST_F(OfflineQueueTest, FolderFilesAndModes) {
  EXPECT_EQ(modeOf(folder()), 0700U);
  EXPECT_EQ(modeOf(folder() / "files"), 0700U);
  post("/a", "k1");  // writes the log and its index
  for (const char* name : {"queue.sqlite", "queue.sqlite-wal", "queue.sqlite-shm"}) {
    EXPECT_EQ(modeOf(folder() / name), 0600U) << name;
  }
  std::ifstream tag(folder() / "CACHEDIR.TAG");
  std::string first;
  std::getline(tag, first);
  // Tools that follow the cache directory tagging convention know such a folder by this first
  // line, and backup programs among them can leave it out.
  EXPECT_EQ(first, "Signature: 8a477f597d28d172789f06886806bc55");
  upload("k2", "scan.pdf", "doc");
  // The copy is private whatever mode the source had.
  EXPECT_EQ(modeOf(folder() / "files" / "k2-scan.pdf"), 0600U);
}

TEST_F(OfflineQueueTest, EnqueueStoresTheRequest) {
  auto req = request(HTTPMethod::put, "/rooms", "{\"a\":1}", "application/merge-patch+json", {{"X-Trace", "t1"}},
                     {{"tag", "a b"}, {"x", std::nullopt}});
  const QueuedItem item =
      run(queue->enqueue(std::move(req), "Rename", "rooms", std::string("k1"), {"B", "A"}, {"y", "x"}));
  EXPECT_EQ(item.owner, "o1:u1");
  EXPECT_EQ(item.kind, QueuedItem::Kind::request);
  EXPECT_EQ(item.lane, "rooms");
  EXPECT_EQ(item.method, "PUT");
  // The query is stored as part of the path: the space becomes %20, and an item without a value is
  // written without an equals sign.
  EXPECT_EQ(item.path, "/rooms?tag=a%20b&x");
  EXPECT_EQ(item.idempotencyKey, "k1");
  EXPECT_EQ(item.createdAt.time_since_epoch().count(), kNow);
  EXPECT_EQ(item.attempts, 0);
  const auto row = rows("SELECT * FROM ops").front();
  EXPECT_EQ(row.at("owner_sub"), Value(std::string("u1")));
  EXPECT_EQ(row.at("owner_org"), Value(std::string("o1")));
  EXPECT_EQ(row.at("body"), Value(bytes("{\"a\":1}")));
  EXPECT_EQ(row.at("content_type"), Value(std::string("application/merge-patch+json")));
  EXPECT_EQ(row.at("headers"), Value(std::string(R"({"X-Trace":"t1"})")));
  // Success codes are a set, so {"B", "A"} is stored sorted as "A,B". Required names are a list
  // and keep the order given, "y,x".
  EXPECT_EQ(row.at("success_codes"), Value(std::string("A,B")));
  EXPECT_EQ(row.at("requires"), Value(std::string("y,x")));
  EXPECT_EQ(row.at("created_at"), Value(kNow));
  EXPECT_EQ(row.at("file_name"), Value(Null{}));

  // Without an organisation the owner is "-:" and the subject; the column is NULL.
  principal->set(kit::Principal{"u2", std::nullopt});
  EXPECT_EQ(post("/b", "k2").owner, "-:u2");
  EXPECT_EQ(rows("SELECT owner_org FROM ops WHERE idempotency_key = 'k2'").front().at("owner_org"), Value(Null{}));
}

TEST_F(OfflineQueueTest, IdempotencyKeys) {
  auto own = request(HTTPMethod::post, "/a");
  own.idempotencyKey = "from-request";
  EXPECT_EQ(run(queue->enqueue(own, "l", "default", std::nullopt, {}, {})).idempotencyKey, "from-request");
  // A key passed to enqueue wins over the one in the request. With neither, the queue makes one of
  // 36 characters in upper case.
  EXPECT_EQ(run(queue->enqueue(own, "l", "default", std::string("explicit"), {}, {})).idempotencyKey, "explicit");
  const auto fresh = run(queue->enqueue(request(HTTPMethod::post, "/a"), "l", "default", std::nullopt, {}, {}));
  EXPECT_EQ(fresh.idempotencyKey.size(), 36U);
  EXPECT_EQ(fresh.idempotencyKey, QString::fromStdString(fresh.idempotencyKey).toUpper().toStdString());

  // The same key again: one row, both calls give it, both signal.
  auto changes = run(queue->changes());
  const auto first = post("/x", "same");
  EXPECT_TRUE(changes.poll());
  // The path, lane and body differ, yet the key alone decides: the first item comes back unchanged
  // and these new values are dropped.
  const auto second = post("/other", "same", "other lane", "[]");
  EXPECT_TRUE(changes.poll());
  EXPECT_EQ(first, second);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ops WHERE idempotency_key = 'same'"), 1);
}

TEST_F(OfflineQueueTest, AnotherOwnersKeyIsRefusedBeforeAnyWrite) {
  post("/a", "taken");
  upload("taken-upload", "a.pdf", std::nullopt);
  principal->set(kit::Principal{"u2", std::string("o1")});
  // This refused row of u2 has the key of a pending row of u1, so resubmitting it unchanged would
  // bring the same key into the queue twice.
  const auto refused = refusedRow("taken", "o1:u2");
  const auto filesBefore = std::distance(std::filesystem::directory_iterator(folder() / "files"), {});

  // Keys are unique across owners. A repeated key gives the existing item back to its own owner
  // only; anyone else gets keyInUse.
  EXPECT_EQ(queueErrorOf(failureOf<QueuedItem>([&] { return post("/b", "taken"); })), QueueError::Kind::keyInUse);
  EXPECT_EQ(queueErrorOf(failureOf<QueuedItem>([&] { return upload("taken", "b.pdf", std::nullopt); })),
            QueueError::Kind::keyInUse);
  EXPECT_EQ(queueErrorOf(failureOf<QueuedItem>([&] { return upload("taken-upload", "a.pdf", std::nullopt); })),
            QueueError::Kind::keyInUse);
  EXPECT_EQ(queueErrorOf(failureOf<std::optional<QueuedItem>>(
                [&] { return run(queue->resubmitRefused(refused, std::nullopt)); })),
            QueueError::Kind::keyInUse);

  // The two rows are u1's request and upload. The failed resubmission also left the refused row in
  // place, so nothing is lost.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ops"), 2);
  EXPECT_EQ(run(queue->refusedItems()).size(), 1U);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder() / "files"), {}), filesBefore);
  // A new body brings a new key: that resubmission goes through.
  EXPECT_TRUE(run(queue->resubmitRefused(refused, bytes("{}"))).has_value());
}

TEST_F(OfflineQueueTest, UploadNamesMustBeOnePlainComponent) {
  struct Case {
    std::string key;
    std::string fileName;
  };
  // Key and file name are joined into the name of the stored copy, so each part is checked by
  // itself for separators and for "." and "..".
  const std::vector<Case> cases{{"k", "../x"}, {"k", "a/b"}, {"k", ".."}, {"k", "."}, {"k/1", "a.pdf"}, {"..", "a"}};
  const auto source = file("a.pdf", "secret");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    kit::UploadRequest request(source, "application/pdf", cases[i].fileName, {}, "/uploads/presign", cases[i].key, 120);
    const auto failure = failureOf<QueuedItem>(
        [&] { return run(queue->enqueueUpload(request, std::nullopt, "l", "files")); });
    EXPECT_EQ(queueErrorOf(failure), QueueError::Kind::badFileName) << "case " << i;
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ops"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(folder() / "files"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "x"));
}

TEST_F(OfflineQueueTest, UploadIsCopiedOnceAndRemovedWhenCancelled) {
  const auto item = upload("k1", "scan.pdf", "doc");
  EXPECT_EQ(item.kind, QueuedItem::Kind::upload);
  EXPECT_EQ(item.method, "POST");
  EXPECT_EQ(item.path, "/uploads/presign");
  const auto row = rows("SELECT * FROM ops").front();
  EXPECT_EQ(row.at("file_name"), Value(std::string("k1-scan.pdf")));
  EXPECT_EQ(row.at("produces"), Value(std::string("doc")));
  EXPECT_EQ(row.at("upload_fields"), Value(std::string("{}")));
  // enqueueUpload takes no list of required names, so the column stays NULL.
  EXPECT_EQ(row.at("requires"), Value(Null{}));
  // Queued again with other content: the first copy stays.
  file("scan.pdf", "changed");
  // The key is already queued, so the call gives the existing item and does not read the changed
  // source.
  upload("k1", "scan.pdf", "doc");
  std::ifstream copy(folder() / "files" / "k1-scan.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "bytes of scan.pdf");

  EXPECT_TRUE(run(queue->cancelPending(item.id)));
  EXPECT_FALSE(std::filesystem::exists(folder() / "files" / "k1-scan.pdf"));
  // The first cancel removed the row along with its copy, so the same id is now unknown and gives
  // false.
  EXPECT_FALSE(run(queue->cancelPending(item.id)));
}

TEST_F(OfflineQueueTest, OnlyARegularFileWithinTheUploadLimitIsCopied) {
  const auto source = file("a.pdf", "real bytes");
  const auto sources = source.parent_path();
  // Opening a FIFO for reading normally blocks until someone writes to it, so a queue that opened
  // it that way would hang here instead of failing.
  ASSERT_EQ(::mkfifo((sources / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", sources / "zeros");
  std::filesystem::create_symlink(source, sources / "linked.pdf");
  std::filesystem::create_directory(sources / "folder");
  const auto huge = file("huge.pdf", "");
  std::filesystem::resize_file(huge, kMaxQueuedUploadBytes + 1);  // sparse on disk
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::errc error;
  };
  // Links are refused as links, even one to a regular file, so the error is the one for symbolic
  // links and not the one for what they point to. The huge file is one byte past the limit.
  const Case cases[] = {
      {"a FIFO no one writes to", sources / "pipe", std::errc::invalid_argument},
      {"a link to /dev/zero", sources / "zeros", std::errc::too_many_symbolic_link_levels},
      {"a link to a file", sources / "linked.pdf", std::errc::too_many_symbolic_link_levels},
      {"a device", "/dev/zero", std::errc::invalid_argument},
      {"a folder", sources / "folder", std::errc::invalid_argument},
      {"a file past the limit", huge, std::errc::file_too_large},
  };
  for (const Case& each : cases) {
    kit::UploadRequest request(each.path, "application/pdf", "a.pdf", {}, "/uploads/presign", std::string("k"), 120);
    try {
      run(queue->enqueueUpload(request, std::nullopt, "l", "files"));
      // Reached only if the enqueue returned. An exception of another type is not caught below and
      // fails the test as well.
      ADD_FAILURE() << each.name << " was queued";
    } catch (const std::filesystem::filesystem_error& error) {
      EXPECT_EQ(error.code(), std::make_error_code(each.error)) << each.name << ": " << error.what();
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ops"), 0) << each.name;
    EXPECT_TRUE(std::filesystem::is_empty(folder() / "files")) << each.name;
  }
  // The queue still answers, and the real file queues.
  kit::UploadRequest request(source, "application/pdf", "a.pdf", {}, "/uploads/presign", std::string("k"), 120);
  EXPECT_EQ(run(queue->enqueueUpload(request, std::nullopt, "l", "files")).kind, QueuedItem::Kind::upload);

  // A file that is over a smaller bound is refused at its size.
  const auto target = folder() / "files" / "copy";
  try {
    // The source holds 10 bytes and the bound is 4. The copy must fail without leaving a partial
    // target.
    copyPrivately(source, target, 4);
    ADD_FAILURE() << "copied past the bound";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::make_error_code(std::errc::file_too_large));
  }
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(OfflineQueueTest, ALongButLegalFileNameIsQueuedAndItsCopyRemoved) {
  const std::string key = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
  // The key has 36 characters. With the hyphen, a name of 200 gives 237, which fits the usual
  // limit of 255 for a file name; a name of 255 is legal by itself but gives 292.
  for (const std::size_t length : {std::size_t{200}, std::size_t{255}}) {
    const std::string name = std::string(length - 4, 'n') + ".pdf";
    const auto item = upload(key, name, "doc");
    const auto row = rows("SELECT * FROM ops").front();
    // The row keeps the full joined name. Only the name on disk is shortened, so whoever looks for
    // the copy must go through diskFileName().
    EXPECT_EQ(row.at("file_name"), Value(key + "-" + name)) << length;
    const auto copy = folder() / "files" / diskFileName(key + "-" + name);
    std::ifstream kept(copy);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "bytes of " + name) << length;
    EXPECT_TRUE(run(queue->cancelPending(item.id)));
    EXPECT_TRUE(std::filesystem::is_empty(folder() / "files")) << length;
  }
  EXPECT_EQ(diskFileName("k-short.pdf"), "k-short.pdf");
  EXPECT_EQ(diskFileName(std::string(300, 'x')).size(), 64U);
  // A joined name has a hyphen between key and file name. A shortened name has none, so it cannot
  // equal a joined name that was kept as it is.
  EXPECT_EQ(diskFileName(std::string(300, 'x')).find('-'), std::string::npos);
}

TEST_F(OfflineQueueTest, HeaderThatIsNotUTF8IsRefusedBeforeAnyWrite) {
  // The byte 0xFF does not occur in valid UTF-8. Headers and upload fields are stored as JSON
  // text, so such a value cannot be written and the enqueue fails.
  auto bad = request(HTTPMethod::post, "/a", "{}", std::nullopt, {{"X-Name", "\xFF"}});
  EXPECT_THROW(run(queue->enqueue(bad, "l", "default", std::string("k"), {}, {})), kit::JSONError);
  kit::UploadRequest upload(file("a.pdf", "x"), "application/pdf", "a.pdf", {{"n", "\xFF"}}, "/uploads/presign",
                            std::string("u"), 120);
  EXPECT_THROW(run(queue->enqueueUpload(upload, std::nullopt, "l", "files")), kit::JSONError);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ops"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(folder() / "files"));
}

TEST_F(OfflineQueueTest, EveryOperationWithoutAPrincipalWritesNothing) {
  const auto kept = post("/a", "k1");
  const auto refused = refusedRow("r1");
  // Both rows were made while u1 was signed in, so the calls below have something they could
  // wrongly show or change.
  principal->set(std::nullopt);
  auto changes = run(queue->changes());
  // Only the two enqueues throw. The lists come back empty, and the changes report false, nullopt
  // or nothing.
  EXPECT_TRUE(isNotSignedIn(failureOf<QueuedItem>([&] { return post("/b", "k2"); })));
  EXPECT_TRUE(isNotSignedIn(failureOf<QueuedItem>([&] { return upload("k3", "a.pdf", std::nullopt); })));
  EXPECT_TRUE(run(queue->pending()).empty());
  EXPECT_EQ(run(queue->pendingCount()), 0);
  EXPECT_TRUE(run(queue->refusedItems()).empty());
  run(queue->discardRefused({refused}));
  EXPECT_FALSE(run(queue->cancelPending(kept.id)));
  EXPECT_EQ(run(queue->replacePending(kept.id, bytes("[]"), std::nullopt)), std::nullopt);
  EXPECT_EQ(run(queue->resubmitRefused(refused, std::nullopt)), std::nullopt);
  run(queue->clearReferences());
  EXPECT_FALSE(changes.poll());
  // The counts come straight from the file, because the queue's own lists are empty while no one
  // is signed in.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ops"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM refused"), 1);
  EXPECT_TRUE(std::filesystem::is_empty(folder() / "files"));
}

TEST_F(OfflineQueueTest, ListsShowTheOwnersRowsOfEveryLaneInOrder) {
  post("/1", "a", "b");
  post("/2", "b", "default");
  principal->set(kit::Principal{"u2", std::string("o1")});
  post("/3", "c", "default");
  principal->set(kit::Principal{"u1", std::string("o1")});
  post("/4", "d", "a");
  {
    SQLiteDatabase db(folder() / "queue.sqlite");
    // A lane that is not text reads as "default"; a row without a readable time is left out.
    db.query("INSERT INTO ops (owner, owner_sub, kind, lane, method, path, idempotency_key, label, created_at) "
             "VALUES ('o1:u1', 'u1', 'request', X'00', 'POST', '/5', 'e', 'l', 7)");
    // The time is text that is no number, so this row is skipped by the list and by the count
    // alike: u1 has five rows and both give four.
    db.query("INSERT INTO ops (owner, owner_sub, kind, method, path, idempotency_key, label, created_at) "
             "VALUES ('o1:u1', 'u1', 'request', 'POST', '/6', 'f', 'l', 'never')");
  }
  const auto items = run(queue->pending());
  std::vector<std::string> keys;
  for (const auto& item : items) keys.push_back(item.idempotencyKey);
  // The order is that of insertion across lanes, not by lane name: "a" was put in lane "b" before
  // "d" went into lane "a". "c" belongs to u2 and is missing.
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "d", "e"}));
  EXPECT_EQ(items.back().lane, "default");
  EXPECT_EQ(items.back().createdAt.time_since_epoch().count(), 7.0);
  EXPECT_EQ(run(queue->pendingCount()), 4);
}

TEST_F(OfflineQueueTest, ReplacePending) {
  const auto request = post("/a", "k1", "default", "{\"v\":1}");
  const auto file = upload("k2", "a.pdf", std::nullopt);
  // Planted as if sending had failed three times, so that the reset by an edit can be seen.
  rows("UPDATE ops SET attempts = 3, last_error = 'HTTP 503'");
  // An upload's content is its copied file, so there is no body to replace, and the call throws.
  // An unknown id gives nullopt instead.
  EXPECT_EQ(queueErrorOf(failureOf<std::optional<QueuedItem>>(
                [&] { return run(queue->replacePending(file.id, bytes("{}"), std::nullopt)); })),
            QueueError::Kind::notARequest);
  EXPECT_EQ(run(queue->replacePending(999, bytes("{}"), std::nullopt)), std::nullopt);
  const auto edited = run(queue->replacePending(request.id, bytes("{\"v\":2}"), std::nullopt));
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->id, request.id);
  // A changed body is a new request to the service. Under the old key, an earlier attempt that had
  // arrived could stand in for it.
  EXPECT_NE(edited->idempotencyKey, "k1");
  EXPECT_EQ(edited->label, request.label);
  EXPECT_EQ(edited->attempts, 0);
  EXPECT_EQ(edited->lastError, std::nullopt);
  EXPECT_EQ(rows("SELECT body FROM ops WHERE id = ?", {request.id}).front().at("body"), Value(bytes("{\"v\":2}")));
  // Passing no label keeps the old one; passing one replaces it. The id stays the same through
  // both edits.
  EXPECT_EQ(run(queue->replacePending(request.id, bytes("{}"), std::string("New")))->label, "New");
}

TEST_F(OfflineQueueTest, ResubmitRefused) {
  post("/first", "k0");
  const auto same = refusedRow("r1");
  const auto item = run(queue->resubmitRefused(same, std::nullopt));
  ASSERT_TRUE(item);
  // Without a new body it is the same request again, so it keeps its key. Its creation time is the
  // clock's, not one taken from the refused row.
  EXPECT_EQ(item->idempotencyKey, "r1");
  EXPECT_EQ(item->method, "PUT");
  EXPECT_EQ(item->label, "old");
  EXPECT_EQ(item->createdAt.time_since_epoch().count(), kNow);
  const auto row = rows("SELECT * FROM ops WHERE idempotency_key = 'r1'").front();
  EXPECT_EQ(row.at("success_codes"), Value(std::string("DONE")));
  EXPECT_EQ(row.at("requires"), Value(Null{}));
  EXPECT_EQ(row.at("body"), Value(bytes("{}")));

  // A new body brings a new key, as with an edit of a pending item.
  const auto renewed = run(queue->resubmitRefused(refusedRow("r2"), bytes("{\"new\":1}")));
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->idempotencyKey, "r2");
  EXPECT_TRUE(run(queue->refusedItems()).empty());
  const auto pending = run(queue->pending());
  // The three are "k0" and the two resubmitted items. Each resubmission removed its refused row
  // and put the item behind those already waiting.
  ASSERT_EQ(pending.size(), 3U);
  EXPECT_EQ(pending.back().id, renewed->id);  // last in its lane
  EXPECT_EQ(run(queue->resubmitRefused(999, std::nullopt)), std::nullopt);
}

TEST_F(OfflineQueueTest, ImportItems) {
  post("/a", "known");
  auto changes = run(queue->changes());
  ImportedItem base{kit::Principal{"u9", std::nullopt}, "imported", {{"X-A", "1"}}, "patch", "/p", bytes("{}"),
                    "new", "Imported", kit::Date(std::chrono::duration<double>(100.0)), {"Z", "A"}};
  ImportedItem known = base;
  known.idempotencyKey = "known";
  ImportedItem repeat = base;
  repeat.path = "/repeat";
  // One of three is added: "known" is already queued, and the repeat has the same key as the item
  // before it, so the first one stays. The owner comes from the item, not from who is signed in.
  EXPECT_EQ(run(queue->importItems({known, base, repeat})), 1);
  EXPECT_TRUE(changes.poll());
  const auto row = rows("SELECT * FROM ops WHERE idempotency_key = 'new'").front();
  EXPECT_EQ(row.at("owner"), Value(std::string("-:u9")));
  EXPECT_EQ(row.at("method"), Value(std::string("patch")));  // stored as given
  EXPECT_EQ(row.at("path"), Value(std::string("/p")));
  EXPECT_EQ(row.at("content_type"), Value(std::string("application/json")));
  EXPECT_EQ(row.at("success_codes"), Value(std::string("A,Z")));
  EXPECT_EQ(row.at("created_at"), Value(100.0));

  // Both keys exist by now, so nothing is added and no signal is sent.
  EXPECT_EQ(run(queue->importItems({known, base})), 0);
  EXPECT_FALSE(changes.poll());
  // A bad item fails the whole batch.
  ImportedItem fresh = base;
  fresh.idempotencyKey = "fresh";
  ImportedItem bad = base;
  bad.idempotencyKey = "bad";
  bad.headers = {{"X", "\xFF"}};
  // "fresh" is valid and comes first, yet it is not stored either. The count stays at two, "known"
  // and "new".
  EXPECT_THROW(run(queue->importItems({fresh, bad})), kit::JSONError);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ops"), 2);
}

TEST_F(OfflineQueueTest, ClearReferencesWaitsForEveryRequirement) {
  rows("INSERT INTO refs (owner, name, value) VALUES ('o1:u1', 'doc', 'k'), ('o1:u2', 'doc', 'k')");
  const auto needing = post("/a", "k1", "default", "{}", {}, {"doc"});
  post("/b", "k2");
  // A pending item still requires a name, so no reference is removed, not even for the other
  // owner. The item without requirements does not hold them back.
  run(queue->clearReferences());
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM refs"), 2);
  run(queue->cancelPending(needing.id));
  // Watching starts after the cancel, whose own signal would otherwise be taken for one from
  // clearReferences().
  auto changes = run(queue->changes());
  run(queue->clearReferences());
  EXPECT_FALSE(changes.poll());  // clearing references is no change of the lists
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM refs WHERE owner = 'o1:u1'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM refs WHERE owner = 'o1:u2'"), 1);
}

TEST_F(OfflineQueueTest, DiscardRefusedRemovesOnlyTheOwnersItems) {
  const auto mine = refusedRow("r1");
  const auto theirs = refusedRow("r2", "o1:u2");
  auto changes = run(queue->changes());
  run(queue->discardRefused({}));
  EXPECT_TRUE(changes.poll());  // even an empty list signals
  // The other owner's id is passed over without an error, and the own item in the same list is
  // still removed.
  run(queue->discardRefused({theirs, mine}));
  EXPECT_TRUE(changes.poll());
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM refused"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM refused WHERE id = ?", {theirs}), 1);
}

TEST_F(OfflineQueueTest, WatchersKeepOneSignalAndLeaveWhenDropped) {
  auto changes = run(queue->changes());
  post("/a", "k1");
  post("/b", "k2");
  post("/c", "k3");
  // Three changes before the first poll leave one signal. A watcher learns that something changed,
  // not how often, so a reader has to fetch the lists again.
  EXPECT_TRUE(changes.poll());
  EXPECT_FALSE(changes.poll());
  // A waiting reader wakes at the next change.
  struct Reader {
    // The stream comes as a parameter, which the coroutine keeps in its frame. A lambda's captures
    // would stay in the closure and could be gone when the coroutine resumes.
    static async::Task<int> once(QueueChanges* stream) {
      co_await stream->next();
      co_return 1;
    }
  };
  std::atomic<int> woke{0};
  // Zero means still waiting and -1 a failure, so the wait below ends either way and the check
  // after it tells the two apart.
  async::start<int>(pool, Reader::once(&changes), [&](async::detail::Outcome<int> out) { woke = out.value.value_or(-1); });
  // This may happen before the reader has begun to wait. The signal is kept, so the reader still
  // gets it.
  post("/d", "k4");
  ASSERT_TRUE(async::testing::waitUntil([&] { return woke != 0; }));
  EXPECT_EQ(woke, 1);

  auto other = run(queue->changes());
  EXPECT_EQ(run(queue->watcherCount()), 2U);
  { QueueChanges dropped = std::move(other); }
  // The moved-to stream leaves the watchers when its scope ends, and the moved-from one does not
  // count as a second.
  EXPECT_EQ(run(queue->watcherCount()), 1U);
}

// The last connection to a file in WAL mode checkpoints and removes the "-wal" file when it
// closes, so its absence right after the destructor shows the database was closed there, not
// later by a worker still holding the queue after its answer.
TEST_F(OfflineQueueTest, DestroyingAQueueWhoseOperationsAnsweredClosesItsDatabase) {
  const std::filesystem::path wal = folder() / "queue.sqlite-wal";
  using Operation = std::function<void(OfflineQueue&)>;
  // A new key each time makes every enqueue write a row; a repeated key could just give back an
  // existing item.
  int keys = 0;
  const std::vector<std::pair<const char*, Operation>> operations = {
      {"enqueue", [&](OfflineQueue&) { post("/a", "k" + std::to_string(++keys)); }},
      {"pending", [&](OfflineQueue& q) { run(q.pending()); }},
      {"pendingCount", [&](OfflineQueue& q) { run(q.pendingCount()); }},
      {"refusedItems", [&](OfflineQueue& q) { run(q.refusedItems()); }},
      {"flush", [&](OfflineQueue& q) { run(q.flush()); }},
  };
  // Whether a worker lets go of the queue too late depends on thread timing, so one pass could
  // miss it.
  for (int round = 0; round < 40; ++round) {
    for (const auto& [name, operation] : operations) {
      operation(*queue);
      queue.reset();
      ASSERT_FALSE(std::filesystem::exists(wal)) << name << " in round " << round;
      // The next operation runs on a new queue over the same file, which continues with the rows
      // that are left.
      open();
    }
  }
}

TEST_F(OfflineQueueTest, ReopenedQueueContinuesTheFile) {
  const auto item = post("/a", "k1");
  queue.reset();
  open();
  EXPECT_EQ(run(queue->pending()), std::vector<QueuedItem>{item});
  // A folder that holds no database gives no queue.
  queue.reset();
  // Without its log and index nothing of the old database can be recovered over the garbage
  // written next. Removing a file that does not exist is no error.
  std::filesystem::remove(folder() / "queue.sqlite-wal");
  std::filesystem::remove(folder() / "queue.sqlite-shm");
  // The page of "x" lacks the header that a SQLite file begins with.
  std::ofstream(folder() / "queue.sqlite", std::ios::trunc) << std::string(4096, 'x');
  EXPECT_THROW(open(), SQLiteDatabase::SQLiteError);
  // The exception leaves open() before its assignment, so the pointer is still null from the
  // reset.
  EXPECT_EQ(queue, nullptr);
}

}  // namespace
}  // namespace corvane::app::offline::testing
