// A file shared between two people through their sessions alone: Alice uploads it into the room
// she made with Bob and sends its reference in a message; Bob opens it from the message he was
// handed, its digest checked against the reference.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "devservice/tests/service_helpers.h"
#include "devservice/tests/session_room_fixture.h"
#include "json/write.h"
#include "session/file_ref.h"

namespace corvane::session::testing {
namespace {

using Event = ffi_types::ChatEvent;
using devservice::testing::parsed;

crypto::Bytes bytes_of(std::string_view text) { return crypto::Bytes(text.begin(), text.end()); }

class SessionFilesE2e : public SessionRoomE2e {
 protected:
  std::string upload(std::string_view bytes) {
    auto reference = drive(ChatSession::upload_file(a.session, room, bytes_of(bytes), "plan.txt", "text/plain"));
    EXPECT_TRUE(reference.has_value()) << (reference ? "" : reference.error().reason);
    return reference ? *reference : std::string();
  }
  // Alice sends `reference` in a message; Bob's session hands it to his host. The reference as
  // Bob read it out of that message.
  std::optional<std::string> share(const std::string& reference) {
    auto sent =
        drive(ChatSession::send(a.session, room, R"({"files":[)" + reference + R"(],"kind":"message","text":"see"})"));
    EXPECT_TRUE(sent.has_value()) << (sent ? "" : sent.error().reason);
    drive(ChatSession::process(b.session));
    std::optional<std::string> found;
    for (const Event& event : b.hosts.events->events()) {
      const auto* message = std::get_if<Event::Message>(&event.value);
      if (!message || !message->message.payload_json) continue;
      const json::Value payload = parsed(*message->message.payload_json);
      const json::Value* files = payload.find("files");
      if (files && files->as_array() && files->as_array()->size() == 1u)
        found = json::json_text(files->as_array()->front());
    }
    EXPECT_TRUE(found.has_value()) << "Bob was handed no message with the file";
    return found;
  }
  // `reference` with its "sha256" replaced by `digest`.
  static std::string with_digest(const std::string& reference, const std::string& digest) {
    json::Value changed = parsed(reference);
    json::Value::Object object = changed.as_object() ? *changed.as_object() : json::Value::Object{};
    object.insert_or_assign("sha256", json::Value(digest));
    return json::json_text(json::Value(std::move(object)));
  }
};

TEST_F(SessionFilesE2e, TheOtherPersonOpensTheSharedFileAsItWas) {
  const std::string reference = upload("the plan: meet at noon");
  const std::optional<std::string> received = share(reference);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(parsed(*received), parsed(reference));

  auto opened = drive(ChatSession::download_file(b.session, room, *received));
  ASSERT_TRUE(opened.has_value()) << opened.error().reason;
  EXPECT_EQ(*opened, bytes_of("the plan: meet at noon"));
  // What the service keeps and hands out is never the plaintext.
  const auto file = file_ref_str(parsed(reference), "fileId");
  ASSERT_TRUE(file.has_value());
  const auto stored = service().stored_file(room, *file);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->find("meet at noon"), std::string::npos);
}

TEST_F(SessionFilesE2e, AReferenceWhoseDigestDoesNotMatchTheBytesIsRefused) {
  const std::string reference = upload("the plan: meet at noon");
  const std::string other = upload("the plan: meet at one");
  const auto other_digest = file_ref_str(parsed(other), "sha256");
  ASSERT_TRUE(other_digest.has_value());
  // The file opens under its key, but its bytes are not the ones the reference names.
  const std::optional<std::string> received = share(with_digest(reference, *other_digest));
  ASSERT_TRUE(received.has_value());

  auto opened = drive(ChatSession::download_file(b.session, room, *received));
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().reason, "file does not match what was shared");
}

}  // namespace
}  // namespace corvane::session::testing
