// Files through the session: encrypted uploads, downloads checked against the reference, deletes,
// and every id checked before it goes into a request.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"
#include "session/file_ref.h"
#include "session/tests/session_fixture.h"
#include "testing/text_bytes.h"

namespace corvane::session::testing {
namespace {

using Native = ffi_types::NativeError;

using corvane::testing::bytes_of;

// A text that doesn't parse fails the test without ending it. The caller then goes on with a
// default-constructed json::Value, so the helpers below check what kind of value they got before
// using it.
json::Value parsed(std::string_view text) {
  auto value = json::parse_json_value(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// Parses the reference, changes one member of a copy of its object and writes the whole out again.
// insert_or_assign both adds and replaces. A plain insert would keep a member that is already
// there, and the tampering tests would then run on an unchanged reference.
std::string with_member(std::string_view reference, const std::string& name, json::Value value) {
  json::Value changed = parsed(reference);
  json::Value::Object object = changed.as_object() ? *changed.as_object() : json::Value::Object{};
  object.insert_or_assign(name, std::move(value));
  return json::json_text(json::Value(std::move(object)));
}

// Erasing a name that isn't there does nothing, so a misspelt name would quietly give back a
// reference with all its members.
std::string without_member(std::string_view reference, const std::string& name) {
  json::Value changed = parsed(reference);
  json::Value::Object object = changed.as_object() ? *changed.as_object() : json::Value::Object{};
  object.erase(name);
  return json::json_text(json::Value(std::move(object)));
}

class SessionFiles : public SessionOnService, public ::testing::Test {
 protected:
  // The devices are connected while the fixture is constructed, so the room is added after them.
  // Its id "r1" is the default room of upload() and download().
  void SetUp() override { ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"})); }

  // Returns the reference as JSON text. A failed upload is recorded but doesn't stop the test: the
  // caller gets an empty string, which parsed() then reports as well. The name and media type are
  // fixed here, and the first test expects exactly these two in the reference.
  std::string upload(SessionDevice& who, std::string_view bytes, const std::string& room = "r1") {
    auto reference = drive(ChatSession::upload_file(who.session, room, bytes_of(bytes), "notes.txt", "text/plain"));
    EXPECT_TRUE(reference.has_value()) << (reference ? "" : reference.error().reason);
    return reference ? *reference : std::string();
  }
  // Hands the result over unchecked, since many tests expect the download to fail and compare the
  // error.
  SessionResult<crypto::Bytes> download(SessionDevice& who, const std::string& reference,
                                        const std::string& room = "r1") {
    return drive(ChatSession::download_file(who.session, room, reference));
  }
  // The fallback is the largest 64-bit number, so a missing or non-numeric size can't pass for the
  // 0 of an empty file.
  static std::uint64_t size_of(const std::string& reference) {
    const json::Value read = parsed(reference);
    const json::Value* size = read.find("size");
    EXPECT_TRUE(size != nullptr && size->as_unsigned() != nullptr) << reference;
    return size != nullptr && size->as_unsigned() != nullptr ? *size->as_unsigned() : ~std::uint64_t{0};
  }
  static std::string member(const std::string& reference, std::string_view name) {
    auto text = file_ref_str(parsed(reference), name);
    EXPECT_TRUE(text.has_value()) << name;
    return text ? *text : std::string();
  }

  // The base class is constructed before these members, so connected() can already be called in
  // their initialisers. The references rely on the base keeping both devices for the whole test.
  SessionDevice& alice_ = connected("alice");
  SessionDevice& bob_ = connected("bob");
};

// Bob gets nothing from Alice but the reference, so whatever is needed to find, open and check the
// file has to be in it.
TEST_F(SessionFiles, AnUploadedFileDownloadsForAnotherMemberAsItWas) {
  const std::string reference = upload(alice_, "a picture, say");
  const json::Value read = parsed(reference);
  // Compact, members in byte order, the size in bytes and the media type given.
  EXPECT_EQ(json::json_text(read), reference);
  EXPECT_EQ(size_of(reference), 14u);
  EXPECT_EQ(member(reference, "name"), "notes.txt");
  EXPECT_EQ(member(reference, "type"), "text/plain");
  // 32 key bytes are 256 bits. At 6 bits a character that takes 43 characters of base64url without
  // padding.
  EXPECT_EQ(member(reference, "key").size(), 43u);
  // The service holds the nonce, the ciphertext and the tag: never the plaintext.
  const auto stored = service().stored_file("r1", member(reference, "fileId"));
  ASSERT_TRUE(stored);
  // The ciphertext is as long as the plaintext, and nonce and tag together add 28 bytes: 14 + 28 =
  // 42 stored, while the reference gives the plaintext's 14.
  EXPECT_EQ(stored->size(), 14u + 28u);
  EXPECT_EQ(stored->find("a picture"), std::string::npos);

  auto downloaded = download(bob_, reference);
  ASSERT_TRUE(downloaded.has_value()) << downloaded.error().reason;
  EXPECT_EQ(*downloaded, bytes_of("a picture, say"));
  // Only "fileId", "key" and "sha256" are read.
  std::string bare = reference;
  // Each round works on the result of the one before, so after the third all three members are
  // gone.
  for (const char* name : {"name", "size", "type"}) bare = without_member(bare, name);
  auto again = download(bob_, bare);
  ASSERT_TRUE(again.has_value()) << again.error().reason;
  EXPECT_EQ(*again, bytes_of("a picture, say"));
}

TEST_F(SessionFiles, AnEmptyFileIsANonceAndATagAndDownloadsEmpty) {
  const std::string reference = upload(alice_, "");
  // The digest is taken over the plaintext, without key or nonce. It is therefore the same in
  // every run and can be written out here, unlike the key and the file id.
  EXPECT_EQ(member(reference, "sha256"), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
  EXPECT_EQ(size_of(reference), 0u);
  // If nothing is stored, the fallback "?" has size 1, so the comparison with 28 fails instead of
  // reading an empty optional.
  EXPECT_EQ(service().stored_file("r1", member(reference, "fileId")).value_or("?").size(), 28u);
  auto downloaded = download(alice_, reference);
  ASSERT_TRUE(downloaded.has_value()) << downloaded.error().reason;
  EXPECT_TRUE(downloaded->empty());
}

TEST_F(SessionFiles, TheSameBytesTwiceGetAnotherKeyAndBodyButTheSameDigest) {
  const std::string first = upload(alice_, "same bytes");
  const std::string second = upload(alice_, "same bytes");
  EXPECT_NE(member(first, "key"), member(second, "key"));
  EXPECT_NE(member(first, "fileId"), member(second, "fileId"));
  // Two optionals are compared here. If neither file were stored they would be equal, so this also
  // fails when both are missing.
  EXPECT_NE(service().stored_file("r1", member(first, "fileId")),
            service().stored_file("r1", member(second, "fileId")));
  EXPECT_EQ(member(first, "sha256"), member(second, "sha256"));
}

TEST_F(SessionFiles, AReferenceThatWasTamperedWithIsRefused) {
  const std::string reference = upload(alice_, "the real content");
  // Both replacements are well-formed base64url of 32 bytes. They pass the checks of form and fail
  // only where the value itself is used.
  const std::string other_digest = keys::to_b64url(crypto::Bytes(32, 7));
  const std::string other_key = keys::to_b64url(crypto::Bytes(32, 9));
  struct Case {
    std::string reference;
    Native expected;
  };
  // With another digest the key is still right, so the body decrypts and only the comparison of
  // digests can refuse it. With another key the decryption fails. The State cases are references
  // that can't be used at all: "[]" is valid JSON but has no members, while "{" doesn't parse and
  // gets a reason of its own.
  const Case cases[] = {
      {with_member(reference, "sha256", other_digest),
       {Native::Kind::Refused, 0, "file does not match what was shared"}},
      {with_member(reference, "key", other_key), {Native::Kind::Crypto, 0, "decryption failed"}},
      {with_member(reference, "key", "not base64url!"), {Native::Kind::State, 0, "file key isn't base64url"}},
      {with_member(reference, "key", json::Value(std::uint64_t{1})), {Native::Kind::State, 0, "file reference"}},
      {without_member(reference, "sha256"), {Native::Kind::State, 0, "file reference"}},
      {without_member(reference, "fileId"), {Native::Kind::State, 0, "file reference"}},
      {"[]", {Native::Kind::State, 0, "file reference"}},
      {"{", {Native::Kind::State, 0, "file reference isn't JSON"}},
  };
  for (const Case& one : cases) {
    auto downloaded = download(bob_, one.reference);
    ASSERT_FALSE(downloaded.has_value()) << one.reference;
    EXPECT_EQ(downloaded.error(), one.expected) << one.reference;
  }
}

TEST_F(SessionFiles, DownloadAnswersOtherThanTheFileFail) {
  const std::string reference = upload(alice_, "soon gone");
  // The same path the download has to request. The prepared answer applies to this path only, and
  // the stored file stays in place, so a download that missed it would succeed and fail the test.
  const std::string path = "/rooms/r1/files/" + member(reference, "fileId");
  struct Case {
    std::uint16_t status;
    std::string body;
    Native expected;
  };
  // Status and body both count. Even an empty file has 28 bytes, so 11 bytes with status 200 are
  // not a file. The 40 bytes with status 500 would be long enough, but the status rules them out.
  // A 404 gets the same text with or without a body.
  const Case cases[] = {
      {404, "", {Native::Kind::Refused, 0, "This file is no longer available."}},
      {404, R"({"error":"gone"})", {Native::Kind::Refused, 0, "This file is no longer available."}},
      {200, std::string(11, 'x'), {Native::Kind::State, 0, "download failed (200)"}},
      {500, std::string(40, 'x'), {Native::Kind::State, 0, "download failed (500)"}},
      {304, "", {Native::Kind::State, 0, "download failed (304)"}},
  };
  for (const Case& one : cases) {
    // Prepared anew in each round, because it answers just the next request.
    service().fail_next(path, one.status, one.body);
    auto downloaded = download(bob_, reference);
    ASSERT_FALSE(downloaded.has_value()) << one.status;
    EXPECT_EQ(downloaded.error(), one.expected) << one.status;
  }
}

TEST_F(SessionFiles, UploadRefusalsCarryTheServicesMessageOrTheStatus) {
  // "too big" is 7 bytes, and 35 once sealed, so it is over the limit of 4 whichever is counted.
  service().set_upload_limit(4);
  auto refused = drive(ChatSession::upload_file(alice_.session, "r1", bytes_of("too big"), "n", "t"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (Native{Native::Kind::Refused, 0, "This file is too large."}));
  // Lifted again so that the answers below come from fail_next() alone.
  service().set_upload_limit(std::nullopt);

  struct Case {
    std::uint16_t status;
    std::string body;
    Native expected;
  };
  // Only 201 counts as success: a 200 is refused even though it names a file. A "message" that
  // isn't text is passed over and the status is reported instead. A 201 without a usable "fileId"
  // is a State error, not a refusal.
  const Case cases[] = {
      {413, "", {Native::Kind::Refused, 0, "upload failed (413)"}},
      {413, R"({"message":7})", {Native::Kind::Refused, 0, "upload failed (413)"}},
      {200, R"({"fileId":"f"})", {Native::Kind::Refused, 0, "upload failed (200)"}},
      {201, R"({"id":"f"})", {Native::Kind::State, 0, "upload failed (no id)"}},
      {201, "", {Native::Kind::State, 0, "unexpected answer: "}},
  };
  for (const Case& one : cases) {
    service().fail_next("/rooms/r1/files", one.status, one.body);
    auto answer = drive(ChatSession::upload_file(alice_.session, "r1", bytes_of("x"), "n", "t"));
    ASSERT_FALSE(answer.has_value()) << one.status << one.body;
    EXPECT_EQ(answer.error().kind, one.expected.kind) << one.status << one.body;
    // Only the start of the reason is compared, because the last case expects a text that ends in
    // a colon and leaves open what follows it.
    EXPECT_TRUE(answer.error().reason.starts_with(one.expected.reason)) << answer.error().reason;
  }
}

TEST_F(SessionFiles, DeletingSucceedsAlsoForAFileAlreadyGone) {
  const std::string reference = upload(alice_, "to delete");
  const std::string file = member(reference, "fileId");
  // Bob deletes a file that Alice uploaded, so deleting isn't tied to the uploader's device.
  EXPECT_TRUE(drive(ChatSession::delete_file(bob_.session, "r1", file)).has_value());
  EXPECT_FALSE(service().stored_file("r1", file));
  // Nothing is stored any more, yet the call succeeds, so a caller can repeat a delete without
  // knowing whether the first one arrived.
  EXPECT_TRUE(drive(ChatSession::delete_file(bob_.session, "r1", file)).has_value());
  auto gone = download(bob_, reference);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), (Native{Native::Kind::Refused, 0, "This file is no longer available."}));

  // The file is already gone, which alone would count as success. The failure below can thus come
  // only from the 500.
  service().fail_next("/rooms/r1/files/" + file, 500);
  auto failed = drive(ChatSession::delete_file(bob_.session, "r1", file));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (Native{Native::Kind::State, 0, "delete failed (500)"}));
}

TEST_F(SessionFiles, IdsThatCannotGoIntoAPathFailBeforeAnyRequest) {
  const std::string reference = upload(alice_, "kept");
  // Counted after the upload, which makes requests of its own. The last line of the test expects
  // the number to be unchanged.
  const std::size_t before = service().requests().size();
  // Put into a path, the dots would step to another level, the slash would add a segment, the
  // question mark would start a query and the empty id would leave out the segment.
  for (const char* id : {"..", ".", "a/b", "x?y", ""}) {
    const Native expected{Native::Kind::State, 0, "file reference"};
    auto downloaded = download(bob_, with_member(reference, "fileId", std::string(id)));
    ASSERT_FALSE(downloaded.has_value()) << id;
    EXPECT_EQ(downloaded.error(), expected) << id;
    auto deleted = drive(ChatSession::delete_file(bob_.session, "r1", id));
    ASSERT_FALSE(deleted.has_value()) << id;
    EXPECT_EQ(deleted.error(), expected) << id;
  }
  // The reference and "file-1" are well formed here, so the room id is the only reason to fail.
  // Uploads are included because they build a path from the room as well.
  for (const char* room : {"..", "a/b", "r?1"}) {
    EXPECT_FALSE(download(bob_, reference, room).has_value()) << room;
    EXPECT_FALSE(drive(ChatSession::delete_file(bob_.session, room, "file-1")).has_value()) << room;
    EXPECT_FALSE(drive(ChatSession::upload_file(bob_.session, room, bytes_of("x"), "n", "t")).has_value()) << room;
  }
  EXPECT_EQ(service().requests().size(), before);
}

TEST_F(SessionFiles, AFileSharedInAMessageIsMarkedSentAndOpensForTheReceiver) {
  // This room is created through Alice's session, unlike "r1", which the fixture adds directly to
  // the service. Its id is the result of the call and has to be passed to every later step.
  auto room = drive(ChatSession::create_room(alice_.session, "group", R"([{"userId":"bob"}])", "full", std::nullopt));
  ASSERT_TRUE(room.has_value()) << room.error().reason;
  const std::string reference = upload(alice_, "shared with bob", *room);
  const std::string file = member(reference, "fileId");
  // The reference is JSON text itself, so it goes into the array as an object, without quotes or
  // escaping.
  auto sent = drive(
      ChatSession::send(alice_.session, *room, R"({"files":[)" + reference + R"(],"kind":"message","text":"see"})"));
  ASSERT_TRUE(sent.has_value()) << sent.error().reason;
  // Asks the service directly, signed in as Bob, since the mark is kept there and not in a
  // session.
  const devservice::HttpResponse marked =
      service().handle("GET", "/rooms/" + *room + "/files/" + file + "/sent",
                       {{"Authorization", "Bearer " + *service().sign_in("bob")}}, std::nullopt);
  EXPECT_EQ(parsed(marked.body), parsed(R"({"sent":true})"));

  // Bob reads the reference out of the message and opens the file with its digest checked.
  drive(ChatSession::process(bob_.session));
  auto read = drive(ChatSession::history(bob_.session, *room, 0));
  ASSERT_TRUE(read.has_value()) << read.error().reason;
  ASSERT_FALSE(read->empty());
  // A message without a payload becomes an empty object, which then fails the check for "files".
  const json::Value payload = parsed(read->back().payload_json.value_or("{}"));
  const json::Value* files = payload.find("files");
  ASSERT_TRUE(files != nullptr && files->as_array() != nullptr && files->as_array()->size() == 1u);
  // The reference is written out from what Bob received, not taken from Alice's variable, so this
  // shows that it survives the way through the message.
  auto downloaded = download(bob_, json::json_text(files->as_array()->front()), *room);
  ASSERT_TRUE(downloaded.has_value()) << downloaded.error().reason;
  EXPECT_EQ(*downloaded, bytes_of("shared with bob"));

  // A name over 255 UTF-16 code units uploads, but no message may carry its reference.
  auto long_name = drive(ChatSession::upload_file(alice_.session, *room, bytes_of("x"), std::string(256, 'n'), "t"));
  // The upload has to succeed first, or the refusal below couldn't be put down to sending.
  ASSERT_TRUE(long_name.has_value());
  auto refused = drive(
      ChatSession::send(alice_.session, *room, R"({"files":[)" + *long_name + R"(],"kind":"message","text":"x"})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Native::Kind::Refused);
}

}  // namespace
}  // namespace corvane::session::testing
