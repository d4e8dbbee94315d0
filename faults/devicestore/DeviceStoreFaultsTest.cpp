// Faults of the device store and of opening, with real installations against corvane-devservice:
// a store whose key is gone from the keyring, a store cut short, and a start while the service is
// down or unwell. Each ends with every message exactly once on the side that can read it, nothing
// left "Sending…", and the person told what happened where something could not be done.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/model/IgnoringAnswer.h"
#include "app/model/tests/ModelServiceFixture.h"

namespace corvane::app::model::testing {
namespace {

class DeviceStoreFaults : public ModelServiceE2E {
 protected:
  // A model of the installation, started and signed in as the person, its socket connected.
  std::unique_ptr<AppModel> signedIn(ModelInstallation& installation, const std::string& email) {
    auto made = std::make_unique<AppModel>(services(installation));
    run(made->start());
    if (made->phase() != AppModel::Phase::ready) run(made->signIn(email));
    EXPECT_EQ(made->phase(), AppModel::Phase::ready) << made->error().value_or("");
    EXPECT_TRUE(socketConnected(made));
    return made;
  }

  // Alice's program ends: her model goes, and her session lets go of the store.
  void stopAlice() {
    std::weak_ptr<bridge::ChatSessionProtocol> session = model->session();
    const auto file = first.stores->databaseFile(model->owner().value());
    model->resetSession();
    model.reset();
    ASSERT_TRUE(pumpUntil([&] { return session.expired() && first.http->inFlight() == 0; }, 60s));
    // Closed by the core's last hold on it, its log folded into the file.
    ASSERT_TRUE(pumpUntil([&] { return !std::filesystem::exists(file.string() + "-wal"); }))
        << "the store was not closed";
  }

  // Alice's program starts again, as after a restart.
  void startAlice() {
    model = std::make_unique<AppModel>(services(first));
    run(model->start());
  }

  static async::Task<void> createDirectRoom(AppModel& from, std::string partner, std::optional<std::string>& made) {
    std::vector<std::string> members{std::move(partner)};
    Outcome<std::string> room = co_await from.sending().createRoom(RoomType::dm, std::move(members), std::nullopt,
                                                                  std::nullopt);
    if (room) {
      made = std::move(*room);
    } else {
      from.showFailure(room.error());
    }
  }

  // A direct-message room of the two, made by `from`.
  std::string directRoom(AppModel& from, AppModel& with) {
    std::optional<std::string> made;
    run(createDirectRoom(from, with.session()->userId(), made));
    EXPECT_TRUE(made) << from.error().value_or("no room");
    return made.value_or("");
  }

  void say(AppModel& who, const std::string& inRoom, const std::string& text) {
    Payload message;
    message.kind = MessageKind::message;
    message.text = text;
    run(ignoringAnswer(who.sending().send(inRoom, message)));
  }

  // The texts of the room's messages as the model shows them, in order.
  static std::vector<std::string> textsIn(const AppModel& which, const std::string& inRoom) {
    std::vector<std::string> texts;
    const auto log = which.logs().find(inRoom);
    if (log == which.logs().end()) return texts;
    for (const Line& line : log->second.lines()) {
      if (line.payload && line.payload->kind == MessageKind::message && line.payload->text) {
        texts.push_back(*line.payload->text);
      }
    }
    return texts;
  }

  // Waits until the room shows exactly `texts`, in order, and nothing of the side waits to be sent.
  static bool showsExactly(const AppModel& which, const std::string& inRoom, const std::vector<std::string>& texts) {
    const bool shown = pumpUntil(
        [&] {
          const bool sent = !which.outbox().contains(inRoom) || which.outbox().at(inRoom).empty();
          return sent && textsIn(which, inRoom) == texts;
        },
        60s);
    if (!shown) {
      std::string seen;
      for (const std::string& text : textsIn(which, inRoom)) seen += "[" + text + "] ";
      ADD_FAILURE() << "the room shows " << seen << "\n" << which.diagnosticsText();
    }
    return shown;
  }

  // Registrations of new devices the installation asked for.
  static std::size_t registrations(ModelInstallation& installation) {
    const auto log = installation.http->log();
    return static_cast<std::size_t>(std::count_if(
        log.begin(), log.end(), [](const auto& entry) { return entry.first.ends_with("/chat/v1/devices"); }));
  }

  // Alice (first) and Bob (third) in a direct-message room, two messages from Alice in it.
  void talkBeforeTheFault() {
    model = signedIn(first, "alice@example.com");
    bob = signedIn(third, "bob@example.com");
    room = directRoom(*model, *bob);
    // One after the other: each is through on both sides before the next is written.
    say(*model, room, "one");
    ASSERT_TRUE(showsExactly(*bob, room, {"one"}));
    ASSERT_TRUE(showsExactly(*model, room, {"one"}));
    say(*model, room, "two");
    ASSERT_TRUE(showsExactly(*bob, room, {"one", "two"}));
    ASSERT_TRUE(showsExactly(*model, room, {"one", "two"}));
    owner = model->owner().value();
  }

  // The opening stopped on the store with `sentence`, nothing was registered, and the reset opens a
  // new device that is then to be linked; Bob's side keeps every message once.
  void expectToldAndReset(const std::string& sentence, std::size_t registeredBefore) {
    EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
    EXPECT_EQ(model->error(), sentence);
    EXPECT_TRUE(model->storeUnreadable());
    EXPECT_EQ(registrations(first), registeredBefore) << "no new device behind the person's back";

    run(model->resetDevice());
    ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
    EXPECT_FALSE(model->storeUnreadable());
    EXPECT_EQ(registrations(first), registeredBefore + 1) << "the reset registers the new device";
    ASSERT_TRUE(pumpUntil([&] { return model->keys() == bridge::KeysNeed::link; }))
        << "the new device is to be linked";
    EXPECT_TRUE(showsExactly(*bob, room, {"one", "two"}));
  }

  // Alice's store is cut to `size(its size)` bytes while her program is not running.
  void cutTheStoreAndRestart(const std::function<std::uintmax_t(std::uintmax_t)>& size) {
    ASSERT_NO_FATAL_FAILURE(stopAlice());
    const auto file = first.stores->databaseFile(owner);
    std::filesystem::resize_file(file, size(std::filesystem::file_size(file)));
    startAlice();
  }

  static async::Task<void> post(std::shared_ptr<kit::HTTPTransport> http, std::string url, int& status) {
    kit::HTTPRequest request;
    request.method = "POST";
    request.url = std::move(url);
    status = (co_await http->send(std::move(request))).status;
  }

  // A test control of the service; its status.
  int control(const std::string& path) {
    int status = 0;
    run(post(first.network.http, base + path, status));
    return status;
  }

  std::string room;
  std::string owner;
};

TEST_F(DeviceStoreFaults, AStoreWhoseKeyWasRemovedIsToldNotTakenForANewDevice) {
  ASSERT_NO_FATAL_FAILURE(talkBeforeTheFault());
  const std::size_t registered = registrations(first);
  first.storeFixture.keychain->remove(kit::DeviceStores::keyService, kit::DeviceStores::ownerId(owner));
  ASSERT_NO_FATAL_FAILURE(stopAlice());
  startAlice();
  ASSERT_NO_FATAL_FAILURE(
      expectToldAndReset("This device's chat store can't be read: its key is missing from the keyring.", registered));
}

TEST_F(DeviceStoreFaults, AStoreEmptiedIsToldNotTakenForANewDevice) {
  ASSERT_NO_FATAL_FAILURE(talkBeforeTheFault());
  const std::size_t registered = registrations(first);
  ASSERT_NO_FATAL_FAILURE(cutTheStoreAndRestart([](std::uintmax_t) -> std::uintmax_t { return 0; }));
  ASSERT_NO_FATAL_FAILURE(
      expectToldAndReset("This device's chat store can't be read: the file is damaged.", registered));
}

TEST_F(DeviceStoreFaults, AStoreCutToHalfIsToldNotTakenForANewDevice) {
  ASSERT_NO_FATAL_FAILURE(talkBeforeTheFault());
  const std::size_t registered = registrations(first);
  ASSERT_NO_FATAL_FAILURE(cutTheStoreAndRestart([](std::uintmax_t size) { return size / 2; }));
  ASSERT_NO_FATAL_FAILURE(
      expectToldAndReset("This device's chat store can't be read: the file is damaged.", registered));
}

// Started while the service is down: the person stays signed in and sees the connection's state;
// once the service is back the opening goes on by itself, and the conversation too.
TEST_F(DeviceStoreFaults, AStartWhileTheServiceIsDownOpensOnceItIsBack) {
  ASSERT_NO_FATAL_FAILURE(talkBeforeTheFault());
  const int port = service.port();
  ASSERT_NO_FATAL_FAILURE(stopAlice());
  service.stop();

  model = std::make_unique<AppModel>(services(first));
  auto started = std::make_shared<std::atomic<bool>>(false);
  async::start<void>(main, model->start(), [started](async::detail::Outcome<void>) { *started = true; });
  ASSERT_TRUE(pumpUntil([&] { return model->openingRetry() && model->openingRetry()->failures >= 2; }))
      << "phase " << static_cast<int>(model->phase()) << ", " << model->error().value_or("no error");
  EXPECT_EQ(model->phase(), AppModel::Phase::opening) << "still signed in";
  EXPECT_EQ(model->error(), std::nullopt);
  EXPECT_FALSE(model->openingRetry()->sentence.empty()) << "the screen says why";

  ASSERT_EQ(service.start(port), base);
  ASSERT_TRUE(pumpUntil([&] { return model->phase() == AppModel::Phase::ready; }, 60s))
      << model->error().value_or("no error");
  EXPECT_TRUE(pumpUntil([&] { return started->load(); })) << "the start, its refresh included, ended";
  EXPECT_EQ(model->openingRetry(), std::nullopt);
  ASSERT_TRUE(socketConnected());
  ASSERT_TRUE(socketConnected(bob));

  say(*model, room, "three");
  ASSERT_TRUE(showsExactly(*bob, room, {"one", "two", "three"}));
  ASSERT_TRUE(showsExactly(*model, room, {"one", "two", "three"}));
  say(*bob, room, "four");
  EXPECT_TRUE(showsExactly(*bob, room, {"one", "two", "three", "four"}));
  EXPECT_TRUE(showsExactly(*model, room, {"one", "two", "three", "four"}));
}

// One 503 on "/org" while opening: tried again a second later, and no sign-in screen between.
TEST_F(DeviceStoreFaults, AnUnwellServiceAtTheStartIsTriedAgain) {
  ASSERT_NO_FATAL_FAILURE(talkBeforeTheFault());
  ASSERT_NO_FATAL_FAILURE(stopAlice());
  ASSERT_EQ(control("/control/fail-next?path=/org&status=503"), 200);

  model = std::make_unique<AppModel>(services(first));
  std::vector<AppPhase> phases;
  const QObject watching;  // the phases are noted while the test runs
  QObject::connect(model.get(), &AppModel::changed, &watching, [&](AppField field) {
    if (field == AppField::phase) phases.push_back(model->phase());
  });
  run(model->start());
  EXPECT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  EXPECT_EQ(std::count(phases.begin(), phases.end(), AppPhase::signedOut), 0);
  EXPECT_GE(first.http->count("/chat/v1/org"), 2u);
  ASSERT_TRUE(socketConnected());
  say(*model, room, "three");
  EXPECT_TRUE(showsExactly(*bob, room, {"one", "two", "three"}));
  EXPECT_TRUE(showsExactly(*model, room, {"one", "two", "three"}));
}

}  // namespace
}  // namespace corvane::app::model::testing
