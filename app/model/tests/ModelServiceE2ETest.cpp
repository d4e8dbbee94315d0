// The application model against corvane-devservice: the real sign-in through the browser hand-off,
// the core's session over the chat transport and socket, the device store, and sign-out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/async/QtThreadExecutor.h"
#include "app/kit/service/tests/ServiceE2EFixture.h"
#include "app/kit/signin/CallbackHandOff.h"
#include "app/kit/signin/SystemBrowser.h"
#include "app/model/AppModel.h"
#include "app/model/AuthSessionSignIn.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/BannerReports.h"
#include "app/model/tests/ModelServiceFixture.h"
#include "app/model/tests/OutcomeValues.h"

namespace corvane::app::model::testing {
namespace {

TEST_F(ModelServiceE2E, SignInRestartSignOutAndANewDevice) {
  model = std::make_unique<AppModel>(services(first));
  run(model->start());
  ASSERT_EQ(model->phase(), AppModel::Phase::signedOut);

  run(model->signIn("alice@example.com"));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  ASSERT_TRUE(socketConnected());
  const std::string owner = model->owner().value();
  EXPECT_EQ(owner.rfind("customer:", 0), 0u) << owner;
  EXPECT_EQ(storeFixture.defaults->pushOwner(), owner);
  EXPECT_EQ(storeFixture.defaults->lastEmail(), "alice@example.com");
  const std::string firstDevice = model->session()->deviceId();

  // The application starts again: the stored sign-in opens the same device.
  model->resetSession();
  model = std::make_unique<AppModel>(services(first));
  run(model->start());
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  EXPECT_EQ(model->session()->deviceId(), firstDevice);
  ASSERT_TRUE(socketConnected());

  // Sign-out with the keys: the push registration goes (204), and so do the store and push owner.
  const std::string pushPath = "/devices/" + firstDevice + "/push";
  run(model->signOut(true));
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
  const auto requests = http->log();
  const auto removal = std::find_if(requests.begin(), requests.end(),
                                    [&](const auto& entry) { return entry.first.ends_with(pushPath); });
  ASSERT_NE(removal, requests.end());
  EXPECT_EQ(removal->second, 204);
  EXPECT_FALSE(std::filesystem::exists(stores->databaseFile(owner)));
  EXPECT_FALSE(storeFixture.defaults->pushOwner());
  EXPECT_EQ(lock->disabled, 1);

  // The next sign-in registers a new device.
  run(model->signIn("alice@example.com"));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  EXPECT_NE(model->session()->deviceId(), firstDevice);
  EXPECT_EQ(model->owner(), owner);
  ASSERT_TRUE(socketConnected());
}

// A second device of the person links through the first: the first shows the request, reads it
// again once the new device has revealed its digits, and approves it; presence follows the
// second device's socket.
TEST_F(ModelServiceE2E, ASecondDeviceLinksThroughTheFirstModelWhichHearsAnotherPerson) {
  model = std::make_unique<AppModel>(services(first));
  run(model->start());
  run(model->signIn("alice@example.com"));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  ASSERT_TRUE(socketConnected(model));

  other = std::make_unique<AppModel>(services(second));
  run(other->start());
  run(other->signIn("alice@example.com"));
  ASSERT_EQ(other->phase(), AppModel::Phase::ready) << other->error().value_or("");
  ASSERT_TRUE(socketConnected(other));
  const auto newSession = other->session();
  // The model learns what its keys need from a devices event; the session is asked directly here.
  std::optional<bridge::KeysNeed> need;
  run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::optional<bridge::KeysNeed>& out)
          -> async::Task<void> { out = co_await session->need(); }(newSession, need));
  ASSERT_EQ(need, bridge::KeysNeed::link);
  ASSERT_NE(newSession->deviceId(), model->session()->deviceId());
  EXPECT_TRUE(pumpUntil([this] { return model->presence().contains("alice"); }, kHangGuard));

  std::optional<bridge::LinkStart> started;
  run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::optional<bridge::LinkStart>& out)
          -> async::Task<void> { out = co_await session->startLink(); }(newSession, started));
  ASSERT_TRUE(started);
  ASSERT_TRUE(pumpUntil([this, &started] { return model->linkPrompt() && model->linkPrompt()->session == started->session; },
                        kHangGuard));

  // The new device sees the claim and reveals its key; the first device's prompt now has the digits.
  std::optional<bridge::LinkState> state;
  const auto check = [](std::shared_ptr<bridge::ChatSessionProtocol> session,
                        std::optional<bridge::LinkState>& out) -> async::Task<void> {
    out = co_await session->checkLink();
  };
  run(check(newSession, state));
  EXPECT_EQ(state, bridge::LinkState::waiting);
  ASSERT_TRUE(pumpUntil([this] { return model->linkPrompt() && model->linkPrompt()->code; }, kHangGuard));
  EXPECT_EQ(model->linkPrompt()->code, newSession->linkDigits());

  run(ignoringAnswer(inBanner(*model, model->linkPrompts().approve(model->linkPrompt()->session, *model->linkPrompt()->code))));
  EXPECT_FALSE(model->linkPrompt());
  EXPECT_FALSE(model->error()) << *model->error();
  run(check(newSession, state));
  EXPECT_EQ(state, bridge::LinkState::linked);

  // Another person's session makes a room with Alice and writes in it: the first model hears of
  // both through its events, and of that person's presence through the service's frames.
  bob = std::make_unique<AppModel>(services(third));
  run(bob->start());
  run(bob->signIn("bob@example.com"));
  ASSERT_EQ(bob->phase(), AppModel::Phase::ready) << bob->error().value_or("");
  ASSERT_TRUE(socketConnected(bob));
  const std::shared_ptr<bridge::ChatSessionProtocol> bobs = bob->session();
  const std::string bobId = bobs->userId();
  EXPECT_TRUE(pumpUntil([this, &bobId] { return model->presence().contains(bobId); }, kHangGuard));
  std::string room;
  const std::string members = R"([{"userId":")" + model->session()->userId() + R"("}])";
  run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::string membersJson,
         std::string& out) -> async::Task<void> {
    out = co_await session->createRoom("group", membersJson, std::nullopt, std::string("Plans"));
    (void)co_await session->send(out, R"({"kind":"message","text":"hello"})");
  }(bobs, members, room));
  ASSERT_FALSE(room.empty());
  EXPECT_TRUE(pumpUntil(
      [this, &room, &bobId] {
        const auto log = model->logs().find(room);
        if (log == model->logs().end()) return false;
        const auto& lines = log->second.lines();
        return std::any_of(lines.begin(), lines.end(), [&bobId](const Line& line) { return line.user == bobId; });
      },
      kHangGuard));
}
// Alice writes 200 messages in a direct room with Bob while his application is closed. When it
// opens, its refresh lists the room and the history loader brings the log to 200 lines from the
// service; opened once more over the same device store, the refresh seeds the newest 150 lines from
// the cache and the loader ends at the cache without asking the service.
TEST_F(ModelServiceE2E, TheLoaderFillsARoomAndTheNextStartSeedsItFromTheCache) {
  constexpr std::size_t kWritten = 200;
  // Bob's device exists first, so that Alice can add it to the room.
  bob = std::make_unique<AppModel>(services(third));
  run(bob->start());
  run(bob->signIn("bob@example.com"));
  ASSERT_EQ(bob->phase(), AppModel::Phase::ready) << bob->error().value_or("");
  // Connected, his device has stocked its key packages.
  ASSERT_TRUE(socketConnected(bob));
  const std::string bobId = bob->session()->userId();
  bob->resetSession();
  bob.reset();

  model = std::make_unique<AppModel>(services(first));
  run(model->start());
  run(model->signIn("alice@example.com"));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  ASSERT_TRUE(socketConnected());
  std::string room;
  run(
      [](std::shared_ptr<bridge::ChatSessionProtocol> session, std::string membersJson, std::size_t count,
         std::string& out) -> async::Task<void> {
        out = co_await session->createRoom("dm", membersJson, std::nullopt, std::nullopt);
        for (std::size_t i = 0; i < count; ++i) {
          (void)co_await session->send(out, R"({"kind":"message","text":"note )" + std::to_string(i) + R"("})");
        }
      }(model->session(), R"([{"userId":")" + bobId + R"("}])", kWritten, room),
      kHangGuard);
  ASSERT_FALSE(room.empty());

  const auto loadIs = [this, &room](RoomLoad::Status status) {
    const auto load = bob->loads().find(room);
    return load != bob->loads().end() && load->second.status == status;
  };
  const auto shownLines = [this, &room]() -> std::size_t {
    const auto log = bob->logs().find(room);
    return log == bob->logs().end() ? 0 : log->second.lines().size();
  };

  bob = std::make_unique<AppModel>(services(third));
  run(bob->start());
  ASSERT_EQ(bob->phase(), AppModel::Phase::ready) << bob->error().value_or("");
  const auto listed = std::find_if(bob->rooms().begin(), bob->rooms().end(),
                                   [&room](const RoomSummary& summary) { return summary.roomId == room; });
  ASSERT_NE(listed, bob->rooms().end());
  EXPECT_EQ(listed->type, RoomType::dm);
  EXPECT_EQ(listed->role, "member");
  EXPECT_EQ(bob->people().count(model->session()->userId()), 1u);
  EXPECT_EQ(bob->people().count(bobId), 1u);
  ASSERT_TRUE(pumpUntil([&] { return loadIs(RoomLoad::Status::done) && shownLines() == kWritten; }, kHangGuard))
      << "lines " << shownLines() << ", diagnostics:\n" << bob->diagnosticsText();

  // Started again over the same store: the cache answers.
  bob->resetSession();
  bob = std::make_unique<AppModel>(services(third));
  const std::size_t recordReads = third.http->count("/rooms/" + room + "/records");
  run(bob->start());
  ASSERT_EQ(bob->phase(), AppModel::Phase::ready) << bob->error().value_or("");
  ASSERT_EQ(bob->logs().count(room), 1u);
  EXPECT_EQ(shownLines(), 150u);
  EXPECT_TRUE(bob->logs().at(room).more);
  ASSERT_TRUE(pumpUntil([&] { return loadIs(RoomLoad::Status::cached); }, kHangGuard)) << bob->diagnosticsText();
  EXPECT_EQ(third.http->count("/rooms/" + room + "/records"), recordReads) << "no history request";
  EXPECT_NE(bob->diagnosticsText().find("room " + room + " \xC2\xB7"), std::string::npos);
}
// ---- Conversations between two people's models

class ModelRoomsE2E : public ModelServiceE2E {
 protected:
  // The first line of the room's log that `test` accepts, once there is one.
  static std::optional<Line> awaitRoomLine(const AppModel& which, const std::string& room,
                                           const std::function<bool(const Line&)>& test,
                                           std::chrono::seconds limit = kHangGuard) {
    std::optional<Line> found;
    pumpUntil(
        [&] {
          const auto log = which.logs().find(room);
          if (log == which.logs().end()) return false;
          for (const Line& entry : log->second.lines()) {
            if (test(entry)) {
              found = entry;
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }

  // Reads the room's history beyond its finished load into the log: the history loader's load,
  // else one taken as finished from the start.
  void openLoadedRoom(AppModel& which, const std::string& room) {
    const auto settled = [&which, &room] {
      const auto load = which.loads().find(room);
      return load != which.loads().end() &&
             (load->second.status == RoomLoad::Status::done || load->second.status == RoomLoad::Status::cached);
    };
    if (!pumpUntil(settled, 5s)) {
      seed(which).histories().loads.edit(
          [&room](std::map<std::string, RoomLoad>& loads) { loads[room] = RoomLoad{RoomLoad::Status::done}; });
    }
    run(which.roomOpening().open(room));
  }

  static async::Task<std::string> listedRoomsOf(std::shared_ptr<bridge::ChatSessionProtocol> session) {
    co_return co_await session->listRooms();
  }

  // Whether the core's room list of the person holds the room.
  bool listsRoom(const AppModel& which, const std::string& room) {
    const auto listed = taskValue(listedRoomsOf(which.session()));
    if (!listed) return false;
    const auto rooms = decodeRoomSummaries(*listed);
    EXPECT_TRUE(rooms.has_value()) << *listed;
    return rooms && std::any_of(rooms->begin(), rooms->end(),
                                [&room](const RoomSummary& summary) { return summary.roomId == room; });
  }
};

TEST_F(ModelRoomsE2E, TwoPeopleWriteReactEditShareFilesAndPageBackAfterARestart) {
  model = signedInModel(first, "alice@example.com");
  bob = signedInModel(third, "bob@example.com");
  ASSERT_TRUE(model->session() && bob->session());
  const std::string aliceId = model->session()->userId();
  const std::string bobId = bob->session()->userId();

  const auto created = taskValue(model->sending().createRoom(RoomType::dm, {bobId}, std::nullopt, std::nullopt));
  ASSERT_TRUE(created && *created) << model->error().value_or("");
  const std::string room = **created;
  EXPECT_FALSE(model->busy());

  Payload hello;
  hello.kind = MessageKind::message;
  hello.text = "hello Bob";
  run(model->sending().send(room, hello));
  ASSERT_EQ(model->outbox().at(room).size(), 1u);
  const std::string helloId = model->outbox().at(room).front().msgId;

  const auto received = awaitRoomLine(*bob, room, [&](const Line& line) { return line.msgId == helloId; });
  ASSERT_TRUE(received);
  EXPECT_EQ(received->user, aliceId);
  EXPECT_EQ(received->payload->text, "hello Bob");
  const RoomSummary dm{room, RoomType::dm, "full", "active", std::nullopt, 1, 0, std::nullopt, std::nullopt};
  EXPECT_EQ(bob->titles().roomTitle(dm), bob->titles().personName(aliceId));
  EXPECT_TRUE(pumpUntil([&] { return !model->outbox().contains(room) || model->outbox().at(room).empty(); }, kHangGuard));
  // The pending line left the outbox in the change that put the message into Alice's log.
  ASSERT_TRUE(model->logs().contains(room));
  EXPECT_TRUE(model->logs().at(room).holds(helloId));
  // Reading the room's history again keeps it once.
  openLoadedRoom(*model, room);
  ASSERT_TRUE(awaitRoomLine(*model, room, [&](const Line& line) { return line.msgId == helloId; }));
  const auto& aliceLines = model->logs().at(room).lines();
  EXPECT_EQ(std::count_if(aliceLines.begin(), aliceLines.end(), [&](const Line& line) { return line.msgId == helloId; }),
            1);

  // Bob reacts, Alice edits: each side shows both.
  run(bob->sending().react(room, *received, "👍"));
  Payload edit;
  edit.kind = MessageKind::edit;
  edit.target = helloId;
  edit.text = "hello again";
  run(model->sending().send(room, edit));
  for (const AppModel* side : {model.get(), bob.get()}) {
    const auto both = awaitRoomLine(*side, room, [&](const Line& line) {
      const auto thumbs = line.reactions.find("👍");
      return line.msgId == helloId && line.edited && thumbs != line.reactions.end() && thumbs->second.contains(bobId);
    });
    EXPECT_TRUE(both) << (side == model.get() ? "Alice's log" : "Bob's log");
  }

  // Two photos in one message; Bob opens the second and gets its bytes.
  const bridge::Bytes photoOne{0xFF, 0xD8, 'o', 'n', 'e'};
  const bridge::Bytes photoTwo{0xFF, 0xD8, 't', 'w', 'o', '!'};
  run(model->sending().sendPhotos(room, {photoOne, photoTwo}, std::string("two photos"), std::nullopt));
  EXPECT_FALSE(model->error()) << *model->error();
  const auto photos = awaitRoomLine(*bob, room, [](const Line& line) { return line.payload && line.payload->files; });
  ASSERT_TRUE(photos);
  ASSERT_EQ(photos->payload->files->size(), 2u);
  EXPECT_EQ(photos->payload->files->at(1).name, "Photo 2.jpg");
  EXPECT_EQ(photos->payload->files->at(1).type, "image/jpeg");
  EXPECT_EQ(taskValue(bob->sending().openFile(room, photos->payload->files->at(1))).value(), photoTwo);
  EXPECT_EQ(taskValue(bob->sending().openFile(room, photos->payload->files->at(0))).value(), photoOne);

  // Two hundred more, queued at once and sent by one flush.
  const std::shared_ptr<bridge::ChatSessionProtocol> alices = model->session();
  Payload more;
  more.kind = MessageKind::message;
  for (int index = 1; index <= 200; ++index) {
    more.text = "number " + std::to_string(index);
    (void)alices->queue(room, more.json());
  }
  run(
      [](std::shared_ptr<bridge::ChatSessionProtocol> session) -> async::Task<void> {
        (void)co_await session->flushOutbox();
      }(alices),
      kHangGuard);
  ASSERT_TRUE(awaitRoomLine(
      *bob, room, [](const Line& line) { return line.payload && line.payload->text == "number 200"; }, kHangGuard))
      << "Bob has " << bob->logs().at(room).lines().size() << " lines";

  // Bob reads the room's history, which his device keeps in its history cache.
  openLoadedRoom(*bob, room);

  // Bob starts again over the same store: a new line arrives, and paging up brings the rest back
  // from the cache, down to the first message.
  bob->resetSession();
  bob = std::make_unique<AppModel>(services(third));
  run(bob->start());
  ASSERT_EQ(bob->phase(), AppModel::Phase::ready) << bob->error().value_or("");
  ASSERT_TRUE(socketConnected(bob));
  more.text = "after the restart";
  run(model->sending().send(room, more));
  ASSERT_TRUE(awaitRoomLine(
      *bob, room, [](const Line& line) { return line.payload && line.payload->text == "after the restart"; }));
  // The history loader settles the room (from the cache, or from the service when the new line
  // raised its head); paging up then brings back whatever lies before, down to the first message.
  ASSERT_TRUE(pumpUntil(
      [&] {
        const auto load = bob->loads().find(room);
        return load != bob->loads().end() &&
               (load->second.status == RoomLoad::Status::done || load->second.status == RoomLoad::Status::cached);
      },
      kHangGuard));
  std::size_t pages = 0;
  while (bob->logs().at(room).more && pages < 5) {
    const std::size_t before = bob->logs().at(room).lines().size();
    run(bob->roomOpening().loadOlder(room));
    ++pages;
    ASSERT_GT(bob->logs().at(room).lines().size(), before) << "page " << pages;
  }
  EXPECT_FALSE(bob->logs().at(room).more);
  const auto oldest = bob->lookup().line(room, helloId);
  ASSERT_TRUE(oldest);
  EXPECT_EQ(oldest->payload->text, "hello again");
  EXPECT_TRUE(bob->lookup().line(room, photos->msgId));
}

TEST_F(ModelRoomsE2E, AGroupsMembersHoldRolesAndAMemberLeaves) {
  model = signedInModel(first, "alice@example.com");
  bob = signedInModel(third, "bob@example.com");
  ASSERT_TRUE(model->session() && bob->session());
  const std::string aliceId = model->session()->userId();
  const std::string bobId = bob->session()->userId();

  const auto created =
      taskValue(model->sending().createRoom(RoomType::group, {bobId}, std::string("Plans"), std::nullopt));
  ASSERT_TRUE(created && *created) << model->error().value_or("");
  const std::string room = **created;
  ASSERT_TRUE(pumpUntil([&] { return listsRoom(*bob, room); }, kHangGuard));

  run(bob->membership().load(room));
  ASSERT_TRUE(bob->members().contains(room));
  EXPECT_EQ(bob->members().at(room), (std::vector<RoomMember>{{aliceId, "owner"}, {bobId, "member"}}));

  const std::optional<Done> left = taskValue(bob->membership().leave(room));
  EXPECT_TRUE(left && *left) << (left && !*left ? left->error().message : "");
  EXPECT_FALSE(listsRoom(*bob, room));
  run(model->membership().load(room));
  EXPECT_EQ(model->members().at(room), (std::vector<RoomMember>{{aliceId, "owner"}}));

  // Leaving again: the service no longer knows Bob there.
  const std::optional<Done> again = taskValue(bob->membership().leave(room));
  ASSERT_TRUE(again && !*again);
  EXPECT_EQ(again->error().message, "That didn't work (404).");
}
// A conversation asked for the moment signing in ends, while the chat socket is still opening,
// waits for the socket: it is made once, with its group and its name, and no failure reaches the
// banner. Alice asks at once; Carol asks while her socket's handshake is held, which goes on only
// once her core waits for the connection.
TEST_F(ModelRoomsE2E, ARoomAskedForAsSigningInEndsIsMadeOnceWithoutAFailure) {
  bob = signedInModel(third, "bob@example.com");
  ASSERT_TRUE(bob->session());
  const std::string bobId = bob->session()->userId();

  struct Case {
    ModelInstallation& installation;
    std::unique_ptr<AppModel>& made;
    std::string email;
    std::string name;
    bool holdTheSocket;
  };
  const Case cases[] = {{first, model, "alice@example.com", "Launch", false},
                        {second, other, "carol@example.com", "Budget", true}};
  for (const Case& one : cases) {
    SCOPED_TRACE(one.email);
    if (one.holdTheSocket) one.installation.sockets->hold();
    one.made = std::make_unique<AppModel>(services(one.installation));
    run(one.made->start());
    run(one.made->signIn(one.email));
    ASSERT_EQ(one.made->phase(), AppModel::Phase::ready) << one.made->error().value_or("");

    auto answer = std::make_shared<std::optional<std::optional<std::string>>>();
    async::start<Outcome<std::string>>(
        main, one.made->sending().createRoom(RoomType::group, {bobId}, one.name, std::nullopt),
        [answer](async::detail::Outcome<Outcome<std::string>> outcome) {
          EXPECT_FALSE(outcome.failure);
          if (outcome.value && !*outcome.value) ADD_FAILURE() << outcome.value->error().message;
          answer->emplace(outcome.value && *outcome.value ? std::optional(**outcome.value) : std::nullopt);
        });
    if (one.holdTheSocket) {
      // The handshake waits, and the core polls for the connection: the room waits for the socket.
      ASSERT_TRUE(pumpUntil(
          [&] { return one.installation.sockets->waiting() > 0 && one.installation.chatSleeps->count(500ms) > 0; },
          kHangGuard));
      EXPECT_FALSE(one.made->session()->connected());
      one.installation.sockets->release();
    }
    ASSERT_TRUE(pumpUntil([&] { return answer->has_value(); }, kHangGuard));
    ASSERT_TRUE(answer->value()) << one.made->error().value_or("");
    const std::string room = *answer->value();
    EXPECT_EQ(one.made->error(), std::nullopt);
    EXPECT_FALSE(one.made->busy());

    // Made once: one room answered 201, and one entry in the person's list.
    const std::string rooms = base + "/api/chat/v1/rooms";
    const auto log = one.installation.http->log();
    EXPECT_EQ(std::count(log.begin(), log.end(), std::pair<std::string, int>{rooms, 201}), 1);
    EXPECT_EQ(std::count_if(one.made->rooms().begin(), one.made->rooms().end(),
                            [&](const RoomSummary& summary) { return summary.roomId == room; }),
              1);
    // Bob reads the name from the room's first message.
    ASSERT_TRUE(pumpUntil([&] { return listsRoom(*bob, room); }, kHangGuard));
    run(ignoringAnswer(bob->refresher().run()));
    openLoadedRoom(*bob, room);
    EXPECT_TRUE(pumpUntil(
        [&] {
          const auto found = bob->logs().find(room);
          return found != bob->logs().end() && found->second.name() == one.name;
        },
        kHangGuard))
        << bob->diagnosticsText();
  }
}
// ---- The account's own settings against the service

kit::Bytes e2eJpeg(Qt::GlobalColor colour) {
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(picture.save(&buffer, "JPEG"));
  return kit::Bytes(data.begin(), data.end());
}

// Preferences outlive a restart of the service; a flag goes and comes back; the person's photo
// shows in the people with its version and is fetched; a GIF is found and fetched.
TEST_F(ModelServiceE2E, PreferencesFlagsPhotoAndGifsThroughTheService) {
  model = std::make_unique<AppModel>(services(first));
  run(model->start());
  run(model->signIn("alice@example.com"));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");

  run(shownInBanner(*model, model->preferences().updateRoom("room-x", [](UserPrefs::Room& room) { room.pin(true); })));
  std::optional<std::string> folder;
  run([](AppModel& m, std::optional<std::string>& out) -> async::Task<void> {
    out = co_await inBanner(m, m.preferences().createFolder("Work"));
  }(*model, folder));
  ASSERT_TRUE(folder);
  run(shownInBanner(
      *model, model->preferences().updateRoom("room-y", [folder](UserPrefs::Room& room) { room.setFolder(*folder); })));
  run(shownInBanner(*model, model->preferences().setNotify("mentions", false)));
  ASSERT_FALSE(model->error()) << *model->error();
  const UserPrefs saved = model->prefs();

  service.stop();
  ASSERT_EQ(service.start(QUrl(QString::fromStdString(base)).port()), base);
  seed(*model).account().prefs.set(UserPrefs{});
  run(ignoringAnswer(model->preferences().load()));
  EXPECT_EQ(model->prefs(), saved);

  run(shownInBanner(*model, model->followUps().set("room-x", std::string("m1"), true)));
  ASSERT_EQ(model->flags().size(), 1u);
  EXPECT_EQ(model->flags()[0].msgId, "m1");
  EXPECT_TRUE(model->followUps().isFlagged("room-x"));
  run(shownInBanner(*model, model->followUps().set("room-x", std::nullopt, false, true)));
  EXPECT_TRUE(model->flags().empty());
  EXPECT_FALSE(model->error()) << *model->error();

  const std::string me = model->session()->userId();
  bool photoSaved = false;
  run([](AppModel& m, bool& out) -> async::Task<void> {
    out = co_await inBanner(m, m.pictures().setProfilePhoto(e2eJpeg(Qt::blue)));
  }(*model, photoSaved));
  ASSERT_TRUE(photoSaved) << model->error().value_or("");
  EXPECT_EQ(model->peopleRoster().avatarVersion(me), 1);
  std::optional<QImage> photo;
  run([](AppModel& m, std::string user, std::optional<QImage>& out) -> async::Task<void> {
    out = co_await m.pictures().avatarImage(std::move(user));
  }(*model, me, photo));
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->size(), QSize(8, 8));

  std::vector<GifRef> gifs;
  run([](AppModel& m, std::vector<GifRef>& out) -> async::Task<void> {
    out = (co_await m.gifs().search(" cat ")).value_or(std::vector<GifRef>{});
  }(*model, gifs));
  ASSERT_EQ(gifs.size(), 1u);
  std::optional<kit::Bytes> gif;
  run([](AppModel& m, std::string url, std::optional<kit::Bytes>& out) -> async::Task<void> {
    out = co_await m.gifs().data(std::move(url));
  }(*model, gifs[0].url, gif));
  ASSERT_TRUE(gif);
  EXPECT_EQ(std::string(gif->begin(), gif->begin() + 6), "GIF89a");
}

// A room's new photo goes to the other member, whose log shows it as the room's icon.
TEST_F(ModelServiceE2E, ARoomPhotoReachesTheOtherMembersLog) {
  model = std::make_unique<AppModel>(services(first));
  run(model->start());
  run(model->signIn("alice@example.com"));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  ASSERT_TRUE(socketConnected(model));
  bob = std::make_unique<AppModel>(services(third));
  run(bob->start());
  run(bob->signIn("bob@example.com"));
  ASSERT_EQ(bob->phase(), AppModel::Phase::ready) << bob->error().value_or("");
  ASSERT_TRUE(socketConnected(bob));

  // Bob makes a room with Alice and writes in it, so that her device has joined.
  std::string room;
  const std::string members = R"([{"userId":")" + model->session()->userId() + R"("}])";
  run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::string membersJson,
         std::string& out) -> async::Task<void> {
    out = co_await session->createRoom("group", membersJson, std::nullopt, std::string("Photos"));
    (void)co_await session->send(out, R"({"kind":"message","text":"hello"})");
  }(bob->session(), members, room));
  ASSERT_FALSE(room.empty());
  ASSERT_TRUE(pumpUntil([this, &room] { return model->logs().contains(room); }, kHangGuard));

  bool set = false;
  run([](AppModel& m, std::string id, bool& out) -> async::Task<void> {
    out = co_await inBanner(m, m.pictures().setRoomPhoto(std::move(id), e2eJpeg(Qt::green)));
  }(*model, room, set));
  ASSERT_TRUE(set) << model->error().value_or("");
  EXPECT_TRUE(pumpUntil(
      [this, &room] {
        const auto log = bob->logs().find(room);
        return log != bob->logs().end() && log->second.icon() &&
               std::holds_alternative<RoomIcon::Image>(log->second.icon()->value);
      },
      kHangGuard));
  const RoomIcon::Image shown = std::get<RoomIcon::Image>(bob->logs().at(room).icon()->value);
  EXPECT_EQ(shown.file.name, "room.jpg");
  EXPECT_EQ(shown.file.type, "image/jpeg");
}
// The account features against the service: two people administer a room, compare their security
// code, and manage devices, assistants and AI connections.
class ModelAccountFeaturesE2E : public ModelServiceE2E {
 protected:
  template <class T>
  T valueOf(async::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    run([](async::Task<T> inner, std::shared_ptr<std::optional<T>> into) -> async::Task<void> {
      into->emplace(co_await std::move(inner));
    }(std::move(task), out));
    return out->has_value() ? std::move(**out) : T{};
  }
  // The room list as the core reads it from the service now, put into the model's list.
  void loadRoomList(AppModel& which) {
    std::string listed;
    run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::string& out) -> async::Task<void> {
      out = co_await session->listRooms();
    }(which.session(), listed));
    Decoded<std::vector<RoomSummary>> rooms = decodeRoomSummaries(listed);
    ASSERT_TRUE(rooms) << rooms.error().message;
    seed(which).directory().rooms.set(std::move(*rooms));
  }
  static bool listsRoom(const AppModel& which, const std::string& room) {
    return std::any_of(which.rooms().begin(), which.rooms().end(),
                       [&room](const RoomSummary& entry) { return entry.roomId == room; });
  }
};

TEST_F(ModelAccountFeaturesE2E, TwoPeopleAdministerARoomCompareCodesAndManageTheirAccount) {
  model = signedInModel(first, "alice@example.com");
  bob = signedInModel(third, "bob@example.com");
  ASSERT_TRUE(model->session() && bob->session());
  const std::string aliceId = model->session()->userId();
  const std::string bobId = bob->session()->userId();

  std::string room;
  run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::string membersJson,
         std::string& out) -> async::Task<void> {
    out = co_await session->createRoom("group", membersJson, std::nullopt, std::string("Ops"));
  }(model->session(), R"([{"userId":")" + bobId + R"(","role":"moderator"}])", room));
  ASSERT_FALSE(room.empty());

  // Settings outlive a restart of the service.
  run(ignoringAnswer(model->roomAdmin().saveSettings(room, {{"aiContext", "Be brief."}})));
  EXPECT_EQ(model->roomSettings().at(room).aiContext, "Be brief.");
  service.stop();
  ASSERT_FALSE(service.start(service.port()).empty());
  run(ignoringAnswer(bob->roomAdmin().loadSettings(room)));
  ASSERT_TRUE(bob->roomSettings().contains(room));
  EXPECT_EQ(bob->roomSettings().at(room).aiContext, "Be brief.");

  // A hook: its address under the API root, listed for the moderator, then deleted.
  const std::optional<std::string> address = valueOf(inBanner(*model, model->roomAdmin().createHook(room, "CI")));
  ASSERT_TRUE(address.has_value());
  const std::string prefix = base + "/api/hooks/";
  ASSERT_TRUE(address->starts_with(prefix)) << *address;
  const std::string token = address->substr(prefix.size());
  const std::vector<Hook> hooks = valueOf(valueOrEmpty(bob->roomAdmin().hooks(room)));
  ASSERT_EQ(hooks.size(), 1u);
  // The address is the hook's secret: nothing a reader of the room sees gives it away.
  EXPECT_GE(token.size(), 32u) << *address;
  EXPECT_EQ(token.find(hooks[0].id), std::string::npos) << *address;
  EXPECT_EQ(hooks[0].name, "CI");
  EXPECT_EQ(hooks[0].createdBy, aliceId);
  EXPECT_TRUE(valueOf(inBanner(*bob, bob->roomAdmin().deleteHook(room, hooks[0].id))));
  EXPECT_TRUE(valueOf(valueOrEmpty(model->roomAdmin().hooks(room))).empty());

  // Members: added, their role changed, removed.
  EXPECT_TRUE(valueOf(inBanner(*model, model->roomAdmin().addMembers(room, {"carol"}))));
  EXPECT_TRUE(valueOf(inBanner(*model, model->roomAdmin().setRole(room, "carol", "moderator"))));
  EXPECT_TRUE(valueOf(inBanner(*model, model->roomAdmin().removeMember(room, "carol"))));
  EXPECT_FALSE(model->error()) << *model->error();

  // Both people get the same code; a mark reads back as verified.
  const std::optional<SecurityCode> fromAlice = valueOf(model->securityCodes().code(bobId));
  const std::optional<SecurityCode> fromBob = valueOf(bob->securityCodes().code(aliceId));
  ASSERT_TRUE(fromAlice && fromBob);
  EXPECT_EQ(fromAlice->code, fromBob->code);
  EXPECT_EQ(fromAlice->code.size(), 71u);
  model->securityCodes().setVerifiedCode(bobId, fromAlice->keyText);
  EXPECT_EQ(model->securityCodes().verifiedCode(bobId), fromAlice->keyText);
  EXPECT_EQ(bob->securityCodes().verifiedCode(aliceId), std::nullopt);

  // Assistants: one saved beside the built-in one, then deleted.
  run(throwingFailure(model->assistants().save(std::nullopt, {{"name", "Helper"},
                                                              {"handle", "helper"},
                                                              {"provider", "workers-ai"},
                                                              {"model", "@cf/openai/gpt-oss-120b"},
                                                              {"enabled", true},
                                                              {"dailyLimit", 20}})));
  const AssistantList assistants = valueOf(valueOrEmpty(bob->assistants().list()));
  EXPECT_TRUE(assistants.canManage);
  ASSERT_EQ(assistants.assistants.size(), 2u);
  EXPECT_EQ(assistants.assistants[0].userId, "bot:ai");
  EXPECT_EQ(assistants.assistants[1].name, "Helper");
  EXPECT_TRUE(valueOf(inBanner(*model, model->assistants().remove(assistants.assistants[1].id))));
  EXPECT_EQ(valueOf(valueOrEmpty(model->assistants().list())).assistants.size(), 1u);

  // A connection with a base address: listed with its hint, never its key; then deleted.
  EXPECT_TRUE(
      valueOf(inBanner(*model, model->assistants().addConnection("openai-compatible", "Local",
                                                                         "sk-e2e-key-9876", "http://127.0.0.1:9/v1"))));
  const std::vector<AiConnection> connections = valueOf(valueOrEmpty(bob->assistants().connections()));
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].keyHint, "9876");
  EXPECT_EQ(connections[0].baseUrl, "http://127.0.0.1:9/v1");
  EXPECT_TRUE(valueOf(inBanner(*model, model->assistants().removeConnection(connections[0].id))));
  EXPECT_TRUE(valueOf(valueOrEmpty(model->assistants().connections())).empty());

  // A second device is listed and removed; the removal is in the security activity.
  other = signedInModel(second, "alice@example.com");
  const std::string secondDevice = other->session()->deviceId();
  const std::vector<MyDevice> devices = valueOf(valueOrEmpty(model->devices().list()));
  EXPECT_EQ(devices.size(), 2u);
  EXPECT_TRUE(std::any_of(devices.begin(), devices.end(),
                          [&secondDevice](const MyDevice& device) { return device.device == secondDevice; }));
  other->resetSession();
  EXPECT_TRUE(valueOf(inBanner(*model, model->devices().remove(secondDevice))));
  EXPECT_EQ(valueOf(valueOrEmpty(model->devices().list())).size(), 1u);
  const std::vector<SecurityEvent> events = valueOf(valueOrEmpty(model->devices().securityEvents()));
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&secondDevice](const SecurityEvent& event) {
    return event.type == "device.removed" && event.device == secondDevice;
  }));

  // Only the room's owner deletes it; then it leaves both people's lists.
  loadRoomList(*model);
  loadRoomList(*bob);
  ASSERT_TRUE(listsRoom(*model, room) && listsRoom(*bob, room));
  EXPECT_FALSE(valueOf(inBanner(*bob, bob->roomAdmin().deleteRoom(room))));
  EXPECT_TRUE(bob->error());
  EXPECT_TRUE(valueOf(inBanner(*model, model->roomAdmin().deleteRoom(room))));
  EXPECT_FALSE(listsRoom(*model, room));
  loadRoomList(*model);
  loadRoomList(*bob);
  EXPECT_FALSE(listsRoom(*model, room));
  EXPECT_FALSE(listsRoom(*bob, room));
}

// A device list the service refuses reaches the settings page as a failure with its sentence, not
// as an account without devices; the next listing is the list again.
TEST_F(ModelAccountFeaturesE2E, ARefusedDeviceListIsAFailureNotAnEmptyList) {
  model = signedInModel(first, "alice@example.com");
  ASSERT_TRUE(model->session());
  for (const char* status : {"403", "503"}) {
    control(std::string("/control/fail-next?path=/devices&status=") + status);
    const std::optional<Outcome<std::vector<MyDevice>>> listed = taskValue(model->devices().list());
    ASSERT_TRUE(listed);
    ASSERT_FALSE(*listed) << status << ": listed " << (*listed)->size() << " devices";
    EXPECT_EQ(listed->error().kind, Failure::Kind::refused) << status;
    EXPECT_EQ(listed->error().status, std::stoi(status));
    EXPECT_FALSE(listed->error().message.empty());
  }
  const std::vector<MyDevice> devices = valueOf(valueOrEmpty(model->devices().list()));
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].device, model->session()->deviceId());
}

// The settings pages' work through the real service: notification settings and a folder outlive a
// restart of the service, the folder is renamed and deleted, a second installation is signed out
// and its removal listed, and an assistant answers on the organisation's own key.
TEST_F(ModelAccountFeaturesE2E, SettingsPagesWorkThroughTheService) {
  model = signedInModel(first, "alice@example.com");
  ASSERT_TRUE(model->session());

  run(shownInBanner(*model, model->preferences().setNotify("mentions", false)));
  run(shownInBanner(*model, model->preferences().setQuiet(UserPrefs::Quiet{"22:00", "07:00", "Europe/Berlin"})));
  const Instant end = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()) +
                      std::chrono::hours(1);
  run(shownInBanner(*model, model->preferences().pauseNotifications(end)));
  const std::optional<std::string> folder = valueOf(inBanner(*model, model->preferences().createFolder("Work")));
  ASSERT_TRUE(folder);
  run(shownInBanner(*model, model->preferences().renameFolder(*folder, "Projects")));
  ASSERT_FALSE(model->error()) << *model->error();
  const UserPrefs saved = model->prefs();
  EXPECT_TRUE(saved.isPaused(std::chrono::system_clock::now()));

  service.stop();
  ASSERT_FALSE(service.start(service.port()).empty());
  seed(*model).account().prefs.set(UserPrefs{});
  run(ignoringAnswer(model->preferences().load()));
  EXPECT_EQ(model->prefs(), saved);
  ASSERT_EQ(model->prefs().folders.size(), 1u);
  EXPECT_EQ(model->prefs().folders[0].name, "Projects");
  EXPECT_EQ(model->prefs().notify.quiet, (UserPrefs::Quiet{"22:00", "07:00", "Europe/Berlin"}));
  run(shownInBanner(*model, model->preferences().pauseNotifications(std::nullopt)));
  run(shownInBanner(*model, model->preferences().deleteFolder(*folder)));
  seed(*model).account().prefs.set(UserPrefs{});
  run(ignoringAnswer(model->preferences().load()));
  EXPECT_TRUE(model->prefs().folders.empty());
  EXPECT_FALSE(model->prefs().notify.pausedUntil);

  // A second installation is signed out from the first; its removal is listed.
  other = signedInModel(second, "alice@example.com");
  const std::string secondDevice = other->session()->deviceId();
  other->resetSession();
  EXPECT_TRUE(valueOf(inBanner(*model, model->devices().remove(secondDevice))));
  const std::vector<SecurityEvent> events = valueOf(valueOrEmpty(model->devices().securityEvents()));
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&secondDevice](const SecurityEvent& event) {
    return event.type == "device.removed" && event.device == secondDevice;
  }));
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [](const SecurityEvent& event) { return event.type == "device.registered"; }));

  // A key, and an assistant that answers on it.
  EXPECT_TRUE(valueOf(
      inBanner(*model, model->assistants().addConnection("anthropic", "Legal", "sk-ant-e2e-abcd", ""))));
  const std::vector<AiConnection> keys = valueOf(valueOrEmpty(model->assistants().connections()));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].keyHint, "abcd");
  run(throwingFailure(model->assistants().save(std::nullopt, {{"name", "Counsel"},
                                                              {"handle", "counsel"},
                                                              {"provider", "anthropic"},
                                                              {"model", "claude-sonnet-5-5"},
                                                              {"connection", keys[0].id},
                                                              {"enabled", true},
                                                              {"dailyLimit", 300}})));
  const AssistantList assistants = valueOf(valueOrEmpty(model->assistants().list()));
  const auto counsel = std::find_if(assistants.assistants.begin(), assistants.assistants.end(),
                                    [](const Assistant& assistant) { return assistant.handle == "counsel"; });
  ASSERT_NE(counsel, assistants.assistants.end());
  EXPECT_EQ(counsel->connection, keys[0].id);
  EXPECT_EQ(counsel->keyHint, "abcd");
  EXPECT_FALSE(model->error()) << *model->error();
}

}  // namespace
}  // namespace corvane::app::model::testing
