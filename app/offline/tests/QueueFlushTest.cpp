/*
 * Checks what a flush of the offline queue sends, refuses and keeps. The tests queue requests and
 * uploads through the fixture, script the transport's answers, run flush(), then compare its
 * report with the requests the transport saw, the rows left in the database and the files left on
 * disk. A table covers the single outcomes, with a fresh queue for each case. The tests after it
 * cover rebuilding requests from rows, reference values, long keys and names, and stored names
 * that point out of the files folder. Answers and lane order have to be set before flush() is
 * called.
 */
#include <functional>

#include "app/offline/tests/OfflineFixture.h"

namespace corvane::app::offline::testing {
namespace {

using kit::HTTPMethod;
using Value = SQLiteDatabase::Value;

// A complete presign answer: the bytes then go out as "PUT /put/1", and "uploads/1" becomes the
// value of the upload's reference.
const char* const kPresigned = R"({"uploadUrl":"https://chat.example/api/chat/v1/put/1","fileKey":"uploads/1"})";

class QueueFlushTest : public OfflineFixture {
 public:
  // What is left in `ops` for the owner: key, attempts and last error.
  std::vector<std::string> remainingRows() {
    std::vector<std::string> out;
    // Ordering by id gives the order of insertion, which the expected lists rely on. A NULL
    // last_error adds nothing, so an untried row reads "k2 0" and a failed one "k1 1 HTTP 503".
    for (const auto& row : rows("SELECT * FROM ops ORDER BY id")) {
      const auto error = textColumn(row, "last_error");
      out.push_back(*textColumn(row, "idempotency_key") + " " + std::to_string(*intColumn(row, "attempts")) +
                    (error ? " " + *error : ""));
    }
    return out;
  }
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder() / "files")) {
      out.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> refusedText(const FlushReport& report) {
    std::vector<std::string> out;
    for (const auto& item : report.refused) {
      // A missing code or message shows as "-", which keeps "k1 - -" distinct from a refusal that
      // carries empty text.
      out.push_back(item.idempotencyKey + " " + item.code.value_or("-") + " " + item.message.value_or("-"));
    }
    return out;
  }
  // Gives the body of the first request to that path. The fallback text tells a request that was
  // never made from one sent with an empty body.
  std::string bodySentTo(const std::string& path) {
    for (const auto& request : transport->requests()) {
      if (PathTransport::pathOf(request.url) == path) return text(request.body);
    }
    return "(not sent)";
  }
};

// One row of the table: setUp fills the queue and scripts the answers, the other fields are what
// one flush must leave behind. The cases are initialised by position, so a field added or moved
// here shifts the values in all of them.
struct FlushCase {
  std::string name;
  std::function<void(QueueFlushTest&)> setUp;
  std::vector<std::string> sent;  // "METHOD path" of every request, in order
  std::int64_t sentCount;
  std::vector<std::string> refused;  // "key code message"
  std::optional<std::string> stoppedBy;
  std::int64_t remaining;
  std::vector<std::string> rowsLeft;  // "key attempts [last error]"
  std::vector<std::string> filesLeft;
  bool signalled;
};

// One case's own queue and service.
class FlushTable final : public QueueFlushTest {
 public:
  // TestBody is pure virtual in the test base class; this empty override lets the loop below
  // create fixtures as plain objects. GoogleTest does not run them, so SetUp() is not called and
  // the constructor has to leave the queue ready.
  void TestBody() override {}
};

TEST(QueueFlushCases, EveryOutcome) {
  const std::string missingMessage = "A file it needed (doc) could not be uploaded.";
  const std::vector<FlushCase> cases{
      {"not signed in",
       [](QueueFlushTest& t) {
         // The row is queued while somebody is signed in, then the principal is cleared. The row
         // stays with 0 attempts, yet remaining is 0, because without an owner there is nothing to
         // count, and no change is signalled.
         t.post("/a", "k1");
         t.principal->set(std::nullopt);
       },
       {}, 0, {}, "not signed in", 0, {"k1 0"}, {}, false},
      {"lanes: laneOrder first, then the others sorted",
       [](QueueFlushTest& t) {
         auto& f = t;
         // Queued as b, default, a and sent as default, a, b: the loop names only "default" in the
         // lane order, so the other two follow by name and not by time of queuing.
         f.post("/b", "k1", "b");
         f.post("/default", "k2", "default");
         f.post("/a", "k3", "a");
       },
       {"POST /default", "POST /a", "POST /b"}, 3, {}, std::nullopt, 0, {}, {}, true},
      {"a missing reference refuses the request, the lane goes on",
       [](QueueFlushTest& t) {
         auto& f = t;
         // Nothing has recorded "doc" and no queued upload would produce it, so waiting could not
         // help: k1 is refused without a request, and k2 in the same lane is still sent.
         f.post("/needs", "k1", "default", "{}", {}, {"doc"});
         f.post("/next", "k2");
       },
       {"POST /next"}, 1, {"k1 DEPENDENCY_FAILED " + missingMessage}, std::nullopt, 0, {}, {}, true},
      {"a reference whose value is NULL is missing",
       [](QueueFlushTest& t) {
         auto& f = t;
         f.rows("INSERT INTO refs (owner, name, value) VALUES ('o1:u1', 'doc', NULL)");
         f.post("/needs", "k1", "default", "{}", {}, {"doc"});
       },
       {}, 0, {"k1 DEPENDENCY_FAILED " + missingMessage}, std::nullopt, 0, {}, {}, true},
      {"409 with a success code counts as sent",
       [](QueueFlushTest& t) {
         auto& f = t;
         f.transport->queue("/a", Answer::error(409, R"({"code":"DONE","error":"already"})"));
         // The list {"DONE"} holds the error codes this request accepts as success, so the
         // scripted 409 removes the row and counts in sent. The next case sends the same answer
         // against {"OTHER"}.
         f.post("/a", "k1", "default", "{}", {"DONE"});
       },
       {"POST /a"}, 1, {}, std::nullopt, 0, {}, {}, true},
      {"409 without it is refused with the code and message",
       [](QueueFlushTest& t) {
         auto& f = t;
         f.transport->queue("/a", Answer::error(409, R"({"code":"DONE","error":"already"})"));
         f.post("/a", "k1", "default", "{}", {"OTHER"});
         f.post("/b", "k2");
       },
       {"POST /a", "POST /b"}, 1, {"k1 DONE already"}, std::nullopt, 0, {}, {}, true},
      {"503 keeps the operation, stops its lane, the next lane goes",
       [](QueueFlushTest& t) {
         auto& f = t;
         f.transport->queue("/a", Answer::error(503, "busy"));
         // k1 uses up one attempt and blocks k2 behind it, which keeps 0 attempts because it was
         // never tried. Lane z is independent, so the report has both one sent and a stop reason,
         // with 2 remaining.
         f.post("/a", "k1", "default");
         f.post("/after", "k2", "default");
         f.post("/z", "k3", "z");
       },
       {"POST /a", "POST /z"}, 1, {}, "HTTP 503", 2, {"k1 1 HTTP 503", "k2 0"}, {}, true},
      {"503 with a code records the code",
       [](QueueFlushTest& t) {
         auto& f = t;
         // A code in the body takes the place of the "HTTP 503" text, both in the report and in
         // the row's last error.
         f.transport->queue("/a", Answer::error(503, R"({"code":"MAINTENANCE"})"));
         f.post("/a", "k1");
       },
       {"POST /a"}, 0, {}, "MAINTENANCE", 1, {"k1 1 MAINTENANCE"}, {}, true},
      {"a transport failure ends the pass",
       [](QueueFlushTest& t) {
         auto& f = t;
         f.transport->queue("/a", Answer::offline());
         f.post("/a", "k1", "default");
         // Unlike after a 503, the other lane is not tried: without a connection it would fail
         // too, so k2 keeps 0 attempts.
         f.post("/z", "k2", "z");
       },
       {"POST /a"}, 0, {}, "NETWORK", 2, {"k1 1 NETWORK", "k2 0"}, {}, true},
      {"a time-out is TIMEOUT",
       [](QueueFlushTest& t) {
         auto& f = t;
         f.transport->queue("/a", Answer::offline(true));
         f.post("/a", "k1");
       },
       {"POST /a"}, 0, {}, "TIMEOUT", 1, {"k1 1 TIMEOUT"}, {}, true},
      {"426 is refused without code or message; the lane goes on",
       [](QueueFlushTest& t) {
         auto& f = t;
         // The body has a code and an error text, but the refusal is expected as "k1 - -": for
         // this status neither is taken over.
         f.transport->queue("/a", Answer::error(426, R"({"code":"OLD","error":"update"})"));
         f.post("/a", "k1");
         f.post("/b", "k2");
       },
       {"POST /a", "POST /b"}, 1, {"k1 - -"}, std::nullopt, 0, {}, {}, true},
      {"401 after the client's retry is temporary",
       [](QueueFlushTest& t) {
         auto& f = t;
         // The answer is set with always() because the path is asked twice: the client repeats the
         // request once after a 401. The queue sees a single failure, so the row has 1 attempt for
         // two requests.
         f.transport->always("/a", Answer::error(401, "{}"));
         f.post("/a", "k1");
       },
       {"POST /a", "POST /a"}, 0, {}, "HTTP 401", 1, {"k1 1 HTTP 401"}, {}, true},
      {"a delivered upload records its reference and loses its copy",
       [](QueueFlushTest& t) {
         auto& f = t;
         // An earlier value for "doc" makes the delivery meet an existing row, which must not stop
         // the upload from counting as sent.
         f.rows("INSERT INTO refs (owner, name, value) VALUES ('o1:u1', 'doc', 'older')");
         f.transport->queue("/uploads/presign", Answer::ok(kPresigned));
         f.upload("u1", "scan.pdf", "doc");
       },
       {"POST /uploads/presign", "PUT /put/1"}, 1, {}, std::nullopt, 0, {}, {}, true},
      {"a presign answer without its fields refuses the upload and removes the copy",
       [](QueueFlushTest& t) {
         auto& f = t;
         // Without uploadUrl there is nowhere to put the bytes, so no PUT follows. The refusal is
         // final, and the local copy goes with it.
         f.transport->queue("/uploads/presign", Answer::ok(R"({"fileKey":"uploads/1"})"));
         f.upload("u1", "scan.pdf", "doc");
       },
       {"POST /uploads/presign"}, 0, {"u1 - -"}, std::nullopt, 0, {}, {}, true},
      {"an upload whose copy vanished is temporary and stops its lane",
       [](QueueFlushTest& t) {
         auto& f = t;
         f.transport->queue("/uploads/presign", Answer::ok(kPresigned));
         f.upload("u1", "scan.pdf", "doc");
         f.post("/after", "k2", "files");
         // The queue's copy is named key, dash, file name. It is removed after queuing, so the
         // presign call still succeeds and the failure comes on opening the file, before any PUT.
         // The loop checks this case in its own branch.
         std::filesystem::remove(f.folder() / "files" / "u1-scan.pdf");
       },
       {"POST /uploads/presign"}, 0, {}, "cannot open the file to upload", 2, {}, {}, true},
      {"a requirement an upload still produces waits, unchanged",
       [](QueueFlushTest& t) {
         auto& f = t;
         f.transport->queue("/uploads/presign", Answer::error(503, "{}"));
         f.upload("u1", "scan.pdf", "doc", "files");
         // The default lane runs first, so k1 finds "doc" missing while u1 is still queued to
         // produce it. It waits with 0 attempts and no error. The files lane then stops on the
         // 503, and that later stop is the reason reported.
         f.post("/needs", "k1", "default", "{}", {}, {"doc"});
       },
       {"POST /uploads/presign"}, 0, {}, "HTTP 503", 2, {"u1 1 HTTP 503", "k1 0"}, {"u1-scan.pdf"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlushTable t;
    t.queue->setLaneOrder({"default"});
    c.setUp(t);
    // Subscribed after setUp, so the signal polled at the end comes from the flush and not from
    // the queuing before it.
    auto changes = t.run(t.queue->changes());
    const FlushReport report = t.run(t.queue->flush());
    EXPECT_EQ(t.transport->paths(), c.sent);
    EXPECT_EQ(report.sent, c.sentCount);
    EXPECT_EQ(QueueFlushTest::refusedText(report), c.refused);
    // The error for a vanished copy holds more than the fixed phrase, so it is searched for the
    // phrase instead of compared whole. The case's rowsLeft and filesLeft are not read here; the
    // expected rows stand in this branch.
    if (c.name.starts_with("an upload whose copy vanished")) {
      ASSERT_TRUE(report.stoppedBy);
      EXPECT_NE(report.stoppedBy->find(*c.stoppedBy), std::string::npos) << *report.stoppedBy;
      const auto left = t.remainingRows();
      ASSERT_EQ(left.size(), 2U);
      EXPECT_TRUE(left[0].starts_with("u1 1 ")) << left[0];
      EXPECT_NE(left[0].find("cannot open the file to upload"), std::string::npos) << left[0];
      EXPECT_EQ(left[1], "k2 0");
    } else {
      EXPECT_EQ(report.stoppedBy, c.stoppedBy);
      EXPECT_EQ(t.remainingRows(), c.rowsLeft);
      EXPECT_EQ(t.files(), c.filesLeft);
    }
    EXPECT_EQ(report.remaining, c.remaining);
    EXPECT_EQ(changes.poll(), c.signalled);
  }
}

// Covers how a stored row turns back into a request: placeholders, a body that is not text, query,
// headers, timeout and method.
TEST_F(QueueFlushTest, RequestsAreRebuiltFromTheirRows) {
  // Three kinds of reference: "doc" has a value, "gone" is NULL and "other" belongs to a different
  // owner. In the body sent, the first becomes k1 and the second an empty string, while the third
  // stays a placeholder, just like an unknown name.
  rows("INSERT INTO refs (owner, name, value) VALUES ('o1:u1', 'doc', 'k1'), ('o1:u1', 'gone', NULL), "
       "('o1:u2', 'other', 'theirs')");
  post("/fill", "f", "default",
       R"({"a":"{{corvane:ref:doc}}","b":"{{corvane:ref:unknown}}","c":"{{corvane:ref:gone}}","d":"{{corvane:ref:other}}"})");
  // The byte 0xFF cannot occur in UTF-8, so this body is not text and has to go out byte for byte,
  // its placeholder included.
  post("/raw", "r", "default", std::string("\xFF{{corvane:ref:doc}}"));
  run(queue->enqueue(request(HTTPMethod::get, "/query", std::nullopt, std::nullopt, {{"X-Trace", "t"}},
                             {{"tag", "a b"}, {"x", std::nullopt}}),
                     "l", "default", std::string("q"), {}, {}));
  post("/lower", "m");
  // Edited directly in the row to get a method that does not match: the comparison is
  // case-sensitive, so "put" is not taken for PUT.
  rows("UPDATE ops SET method = 'put' WHERE idempotency_key = 'm'");
  queue->setSendTimeout(7);

  const auto report = run(queue->flush());
  EXPECT_EQ(report.sent, 4);
  EXPECT_EQ(bodySentTo("/fill"), R"({"a":"k1","b":"{{corvane:ref:unknown}}","c":"","d":"{{corvane:ref:other}}"})");
  EXPECT_EQ(bodySentTo("/raw"), std::string("\xFF{{corvane:ref:doc}}"));
  const auto requests = transport->requests();
  // The requests follow the order of queuing: f, r, q, m. Index 2 is thus the GET and index 3 the
  // edited row; the size is asserted first because both are indexed.
  ASSERT_EQ(requests.size(), 4U);
  EXPECT_EQ(requests[2].method, "GET");
  // The space is percent-encoded, and a query item without a value is written as its bare name,
  // without an equals sign.
  EXPECT_EQ(requests[2].url, std::string(kBase) + "/query?tag=a%20b&x");
  EXPECT_TRUE(requests[2].body.empty());
  EXPECT_EQ(requests[2].timeout, 7.0);
  auto header = [](const kit::HTTPRequest& request, const std::string& name) -> std::optional<std::string> {
    // Header names are compared in lower case, since HTTP treats them as case-insensitive.
    for (const auto& [key, value] : request.headers) {
      if (kit::lowercased(key) == kit::lowercased(name)) return value;
    }
    return std::nullopt;
  };
  EXPECT_EQ(header(requests[2], "X-Trace"), "t");
  EXPECT_EQ(header(requests[2], "Idempotency-Key"), "q");
  EXPECT_EQ(header(requests[0], "Content-Type"), "application/json");
  EXPECT_EQ(requests[3].method, "POST");  // a method that is not one of the five goes as POST
}

TEST_F(QueueFlushTest, AReferenceValueStaysInsideItsJSONString) {
  // The stored value is the five characters a"b\c, chosen because a quote or a backslash put into
  // JSON unescaped would end or corrupt the string.
  rows("INSERT INTO refs (owner, name, value) VALUES ('o1:u1', 'doc', 'a\"b\\c')");
  post("/json", "j", "default", R"({"f":"{{corvane:ref:doc}}"})");
  run(queue->enqueue(request(HTTPMethod::post, "/text", "file {{corvane:ref:doc}}", "text/plain"), "l", "default",
                     std::string("t"), {}, {}));
  EXPECT_EQ(run(queue->flush()).sent, 2);
  const std::string json = bodySentTo("/json");
  // In JSON the value is escaped to a\"b\\c and parses back to the original five characters; in
  // the text/plain body below it goes in unchanged.
  EXPECT_EQ(json, R"({"f":"a\"b\\c"})");
  EXPECT_EQ(kit::JSONValue::parse(json), kit::JSONValue(kit::JSONValue::Object{{"f", "a\"b\\c"}}));
  EXPECT_EQ(bodySentTo("/text"), "file a\"b\\c");
}

TEST_F(QueueFlushTest, AWaitingRequestGoesWithItsUploadsKeyOnTheNextFlush) {
  // With files ahead of default, the upload is tried before the request that needs it, so a
  // successful upload and its request can go in the same flush.
  queue->setLaneOrder({"files", "default"});
  transport->queue("/uploads/presign", Answer::error(503, "{}"));
  upload("u1", "scan.pdf", "doc", "files");
  post("/me/prefs", "k1", "default", R"({"folder":"{{corvane:ref:doc}}"})", {}, {"doc"});
  const auto first = run(queue->flush());
  // The upload's 503 stops the files lane first, then the default lane stops on the waiting
  // request. The report names the later stop; in the table, where the lanes run the other way
  // round, the same pair gives "HTTP 503".
  EXPECT_EQ(first.stoppedBy, "DEPENDENCY_PENDING");
  EXPECT_EQ(first.remaining, 2);
  EXPECT_EQ(transport->paths(), std::vector<std::string>{"POST /uploads/presign"});

  transport->queue("/uploads/presign", Answer::ok(kPresigned));
  const auto second = run(queue->flush());
  // The upload and the request count as one each, although the upload takes two calls, the presign
  // and the PUT.
  EXPECT_EQ(second.sent, 2);
  EXPECT_EQ(second.stoppedBy, std::nullopt);
  EXPECT_EQ(bodySentTo("/me/prefs"), R"({"folder":"uploads/1"})");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM refs WHERE name = 'doc' AND value = 'uploads/1'"), 1);
  // The presign call carried the upload's key and announced the file without it.
  const auto presign = transport->requests()[1];
  // Index 1 is the presign of the second flush; index 0 is the one that was answered with 503.
  EXPECT_EQ(kit::JSONValue::parse(text(presign.body)).objectValue()->at("filename"), kit::JSONValue("scan.pdf"));
}

TEST_F(QueueFlushTest, AServicesFileKeyIsBoundedBeforeItFillsABody) {
  // 28 bytes queued; a key of 200 KiB from the service would have sent 200 KiB.
  const std::string longKey(200 * 1024, 'k');
  transport->queue("/uploads/presign",
                   Answer::ok(R"({"uploadUrl":"https://chat.example/api/chat/v1/put/1","fileKey":")" + longKey + R"("})"));
  upload("u1", "scan.pdf", "doc", "files");
  post("/me/prefs", "k1", "default", R"({"f":"{{corvane:ref:doc}}"})", {}, {"doc"});
  queue->setLaneOrder({"files", "default"});
  const auto report = run(queue->flush());
  EXPECT_EQ(report.sent, 0);
  // The oversized key refuses the upload, and with no upload left to produce "doc", k1 is refused
  // in the same flush instead of waiting. The PUT has already been made by then, as the paths
  // below show, but no reference is recorded.
  EXPECT_EQ(refusedText(report), (std::vector<std::string>{"u1 - -", "k1 DEPENDENCY_FAILED A file it needed (doc) could not be uploaded."}));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM refs"), 0);
  EXPECT_EQ(transport->paths(), (std::vector<std::string>{"POST /uploads/presign", "PUT /put/1"}));

  // A long value kept before the bound: a request needing it is refused, others keep their placeholder.
  rows("INSERT INTO refs (owner, name, value) VALUES ('o1:u1', 'old', '" + longKey + "')");
  // The two requests carry the same placeholder and differ in the last argument: k2 requires "old"
  // and is refused, k3 merely mentions it and is sent with the placeholder in place.
  post("/needs", "k2", "default", R"({"f":"{{corvane:ref:old}}"})", {}, {"old"});
  post("/names", "k3", "default", R"({"f":"{{corvane:ref:old}}"})");
  const auto again = run(queue->flush());
  EXPECT_EQ(again.sent, 1);
  EXPECT_EQ(refusedText(again), std::vector<std::string>{"k2 DEPENDENCY_FAILED A file it needed (old) could not be uploaded."});
  EXPECT_EQ(bodySentTo("/names"), R"({"f":"{{corvane:ref:old}}"})");
}

TEST_F(QueueFlushTest, AnUploadWithALongNameIsSentUnderItsName) {
  transport->queue("/uploads/presign", Answer::ok(kPresigned));
  // 251 letters and ".pdf" make 255 characters, the usual limit for one file name. With the
  // 36-character key and a dash in front, the copy's name would need 292, so it cannot be stored
  // under the full form used for short names.
  const std::string name = std::string(251, 'n') + ".pdf";
  upload("3F2504E0-4F89-11D3-9A0C-0305E82C3301", name, "doc");
  const auto report = run(queue->flush());
  EXPECT_EQ(report.sent, 1);
  // Whatever name the copy has on disk, the service must be told the full original one, and the
  // bytes must still be found for the PUT.
  EXPECT_EQ(kit::JSONValue::parse(text(transport->requests()[0].body)).objectValue()->at("filename"), kit::JSONValue(name));
  EXPECT_EQ(text(transport->requests()[1].body), "bytes of " + name);
  EXPECT_TRUE(std::filesystem::is_empty(folder() / "files"));
}

TEST_F(QueueFlushTest, RefusedUploadKeepsItsRequestButNotItsFile) {
  transport->queue("/uploads/presign", Answer::error(400, R"({"code":"BAD","error":"no"})"));
  upload("u1", "scan.pdf", "doc");
  const auto report = run(queue->flush());
  ASSERT_EQ(report.refused.size(), 1U);
  // The refused upload moves to its own table with what is needed to identify the request. The
  // report, this row and refusedItems() must agree on it, down to the id.
  const auto row = rows("SELECT * FROM refused").front();
  EXPECT_EQ(row.at("method"), Value(std::string("POST")));
  EXPECT_EQ(row.at("path"), Value(std::string("/uploads/presign")));
  EXPECT_EQ(row.at("content_type"), Value(std::string("application/pdf")));
  EXPECT_EQ(row.at("idempotency_key"), Value(std::string("u1")));
  EXPECT_EQ(row.at("refused_at"), Value(kNow));
  EXPECT_EQ(report.refused.front().id, *intColumn(row, "id"));
  EXPECT_EQ(run(queue->refusedItems()), report.refused);
  EXPECT_TRUE(std::filesystem::is_empty(folder() / "files"));
}

TEST_F(QueueFlushTest, AStoredNameOutsideTheFilesFolderIsNeverTouched) {
  // The file sits beside the files folder, so "../victim" resolved from inside that folder points
  // at it.
  const auto victim = folder() / "victim";
  std::ofstream(victim) << "keep me";
  SQLiteDatabase db(folder() / "queue.sqlite");
  // The rows are inserted by SQL, past the queue's own naming of copies, so that file_name can
  // hold a path that leaves the folder. The owner has to be the signed-in one, or the flush would
  // not pick them up.
  const std::string insert =
      "INSERT INTO ops (owner, owner_sub, kind, lane, method, path, idempotency_key, label, created_at, file_name, "
      "requires) VALUES ('o1:u1', 'u1', ?, ?, 'POST', ?, ?, 'l', 1, '../victim', ?)";
  // An upload: cancelled. An upload needing a missing reference: refused. A request: delivered.
  // An upload that reaches the send: fails as a vanished file.
  db.query(insert, {std::string("upload"), std::string("a"), std::string("/uploads/presign"), std::string("c"),
                    SQLiteDatabase::Null{}});
  db.query(insert, {std::string("upload"), std::string("b"), std::string("/uploads/presign"), std::string("r"),
                    std::string("nothing")});
  db.query(insert, {std::string("request"), std::string("c"), std::string("/req"), std::string("d"),
                    SQLiteDatabase::Null{}});
  db.query(insert, {std::string("upload"), std::string("d"), std::string("/uploads/presign"), std::string("v"),
                    SQLiteDatabase::Null{}});
  const auto pending = run(queue->pending());
  ASSERT_EQ(pending.size(), 4U);
  // Cancelling is the first of the four ways a row can end. It removes the row of lane a before
  // the flush, which then meets b, c and d in that order.
  EXPECT_TRUE(run(queue->cancelPending(pending[0].id)));
  const auto report = run(queue->flush());
  EXPECT_EQ(report.sent, 1);
  EXPECT_EQ(report.refused.size(), 1U);
  EXPECT_EQ(transport->paths(), std::vector<std::string>{"POST /req"});  // the last never reached the service
  // Of the three rows left, r is refused, d is sent and v stays queued as a temporary failure.
  EXPECT_EQ(report.remaining, 1);
  std::ifstream kept(victim);
  // The content is compared, not just the file's existence, so that emptying or overwriting it
  // would show as well as deleting it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

}  // namespace
}  // namespace corvane::app::offline::testing
