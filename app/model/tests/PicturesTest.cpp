// The photos the person sets, over the session parts alone, without a model: the profile photo's
// save and the people read again after it, and a room photo's upload failures.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/tests/ChatSessionStub.h"
#include "app/model/features/Pictures.h"
#include "app/model/tests/FeatureStand.h"
#include "app/model/tests/StandAloneService.h"

namespace corvane::app::model::testing {
namespace {

// Saves photos through Pictures with a scripted service for the profile photo and a stub core for
// a room photo. A saved profile photo leads to a reload of the people, which is where its new
// version comes from; a failure comes back as the answer's kind and sentence, not as a banner. The
// bench records each room that Pictures asks to open, so a test can tell that a failed upload
// stopped before that step.
const char* const kTwoPeople = R"({"people":[{"userId":"u1","name":"Ada","avatar":4},{"userId":"u2"},)"
                               R"({"userId":"u1","name":"Second"}]})";

// Refuses every upload once it began, as the core's tasks fail.
class RefusingUploads final : public bridge::testing::ChatSessionStub {
 public:
  // The co_return makes this a coroutine, so the exception is kept in the returned task and
  // reaches whoever awaits it, not the caller of uploadFile(). The condition is true at this
  // point, as the request was just added.
  async::Task<std::string> uploadFile(std::string room, bridge::Bytes, std::string name, std::string mime) override {
    asked.push_back(room + " " + name + " " + mime);
    if (!asked.empty()) throw bridge::NativeError::refused("The file is too large.");
    co_return std::string();
  }
  std::vector<std::string> asked;
};

// Order counts here: the base builds parts, roster and main before Pictures refers to them, and
// opened stands before the member whose callback writes to it.
struct PicturesBench : RosterStand {
  std::vector<std::string> opened;
  Pictures pictures{parts.access(), roster,
                    [this](std::string room) -> async::Task<Done> {
                      opened.push_back(std::move(room));
                      co_return Done{};
                    },
                    &main, 2};
};

TEST(Pictures, ASavedProfilePhotoReadsThePeopleAgainAndARefusedOneKeepsItsKind) {
  PicturesBench bench;
  bench.service.http->routes.insert_or_assign("PUT /me/avatar", ScriptedHttp::answer(204));
  bench.service.http->routes.insert_or_assign("GET /people", ScriptedHttp::answer(200, kTwoPeople));
  const auto saved = started(bench.main, bench.pictures.setProfilePhoto(kit::Bytes{0xFF, 0xD8}));
  ASSERT_TRUE(saved->has_value());
  EXPECT_TRUE(saved->value());
  // The save comes first and the people second; read the other way round, they would still carry
  // the old photo version.
  EXPECT_EQ(bench.service.http->requests, (std::vector<std::string>{"PUT /me/avatar", "GET /people"}));
  EXPECT_EQ(bench.roster.avatarVersion("u1"), 4);

  PicturesBench refused;
  refused.service.http->routes.insert_or_assign("PUT /me/avatar", ScriptedHttp::answer(413));
  const auto answer = started(refused.main, refused.pictures.setProfilePhoto(kit::Bytes{0xFF, 0xD8}));
  ASSERT_TRUE(answer->has_value());
  ASSERT_FALSE(answer->value());
  // The status 413 is kept beside the kind, while the sentence is the feature's own and not
  // something the service sent.
  EXPECT_EQ(answer->value().error().kind, Failure::Kind::refused);
  EXPECT_EQ(answer->value().error().message, "Your photo could not be saved.");
  EXPECT_EQ(answer->value().error().status, 413);
  // No GET follows a refused save, since nothing changed that would need reading again.
  EXPECT_EQ(refused.service.http->requests, std::vector<std::string>{"PUT /me/avatar"});
  EXPECT_FALSE(refused.parts.banner());
}

TEST(Pictures, WithoutASessionNothingIsSentAndTheAnswerSaysSo) {
  PicturesBench bench;
  // Takes away the connection that the profile photo's requests go through, before any of the
  // three calls starts.
  bench.parts.transport.reset();
  const auto photo = started(bench.main, bench.pictures.setProfilePhoto(kit::Bytes{1}));
  ASSERT_TRUE(photo->has_value());
  EXPECT_EQ(photo->value().error().kind, Failure::Kind::notOpen);
  const auto removed = started(bench.main, bench.pictures.removeProfilePhoto());
  ASSERT_TRUE(removed->has_value());
  ASSERT_FALSE(removed->value());
  EXPECT_TRUE(removed->value().error().shown());
  const auto room = started(bench.main, bench.pictures.setRoomPhoto("r1", kit::Bytes{1}));
  ASSERT_TRUE(room->has_value());
  // A room photo answers differently from a profile photo here: cancelled, not notOpen. Code that
  // handles both has to expect either kind.
  EXPECT_EQ(room->value().error().kind, Failure::Kind::cancelled);
  EXPECT_TRUE(bench.service.http->requests.empty());
  EXPECT_TRUE(bench.opened.empty());
}

TEST(Pictures, ARefusedRoomPhotoUploadKeepsItsSentenceAndOpensNothing) {
  PicturesBench bench;
  auto core = std::make_shared<RefusingUploads>();
  // The test keeps its own pointer to the core, to read afterwards what it was asked.
  bench.parts.session = core;
  const auto answer = started(bench.main, bench.pictures.setRoomPhoto("r1", kit::Bytes{0xFF, 0xD8}));
  ASSERT_TRUE(answer->has_value());
  ASSERT_FALSE(answer->value());
  EXPECT_EQ(answer->value().error().kind, Failure::Kind::refused);
  // The core's own sentence passes through unchanged, unlike the profile photo's refusal, which
  // gets a fixed one.
  EXPECT_EQ(answer->value().error().message, "The file is too large.");
  // The call gave a room and bytes; the file name and the type are filled in by Pictures.
  EXPECT_EQ(core->asked, std::vector<std::string>{"r1 room.jpg image/jpeg"});
  EXPECT_TRUE(bench.opened.empty());
}

}  // namespace
}  // namespace corvane::app::model::testing
