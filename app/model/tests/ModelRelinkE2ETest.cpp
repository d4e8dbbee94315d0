// A device of the person made again reads the history its keys open, against corvane-devservice:
// Alice's only device is removed ("Log out and remove") and she links the next one with her
// recovery key; another device of hers is approved by the six digits while the first runs; a device
// whose store could no longer be read is reset, linked by the recovery key, and the old one leaves
// the account; and a "from-join" room keeps its rule for a person added later.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/kit/secrets/DeviceStores.h"
#include "app/kit/service/UserMessage.h"
#include "app/model/AppModel.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/tests/ModelServiceFixture.h"
#include "app/model/tests/BannerReports.h"
#include "app/model/tests/OutcomeValues.h"

namespace corvane::app::model::testing {
namespace {

// What one room shows: the texts of its readable lines in log order, how many lines it cannot
// read, and its name.
struct Shown {
  std::vector<std::string> texts;
  std::size_t unreadable = 0;
  std::optional<std::string> name;
  friend bool operator==(const Shown&, const Shown&) = default;
};

void PrintTo(const Shown& shown, std::ostream* out) {
  *out << "{texts:";
  for (const std::string& text : shown.texts) *out << " \"" << text << "\"";
  *out << ", unreadable: " << shown.unreadable << ", name: " << shown.name.value_or("-") << "}";
}

Shown shownIn(const AppModel& which, const std::string& room) {
  Shown shown;
  const auto log = which.logs().find(room);
  if (log == which.logs().end()) return shown;
  shown.name = log->second.name();
  for (const Line& line : log->second.lines()) {
    if (!line.payload) {
      ++shown.unreadable;
    } else if (line.payload->text) {
      shown.texts.push_back(*line.payload->text);
    }
  }
  return shown;
}

class ModelRelinkE2E : public ModelServiceE2E {
 protected:
  std::string room(AppModel& maker, RoomType kind, std::vector<std::string> members,
                   std::optional<std::string> name, std::optional<std::string> mode = std::nullopt) {
    const auto made = taskValue(maker.sending().createRoom(kind, std::move(members), std::move(name), std::move(mode)));
    EXPECT_TRUE(made && *made) << (made && !*made ? made->error().message : "");
    return made && *made ? **made : std::string();
  }

  void say(AppModel& who, const std::string& where, const std::string& text) {
    Payload payload;
    payload.kind = MessageKind::message;
    payload.text = text;
    run(who.sending().send(where, payload));
    // One message at a time: each has left the outbox before the next is written.
    EXPECT_TRUE(pumpUntil([&] { return !who.outbox().contains(where) || who.outbox().at(where).empty(); }, kHangGuard))
        << text;
  }

  // Until `which` shows `expected` in every room (a room's name only where one is expected).
  static bool shows(const AppModel& which, const std::map<std::string, Shown>& expected) {
    return std::all_of(expected.begin(), expected.end(),
                       [&which](const auto& room) { return shownIn(which, room.first) == room.second; });
  }
  static std::string whatShows(const AppModel& which, const std::map<std::string, Shown>& expected) {
    std::string out;
    for (const auto& [room, wanted] : expected) out += room + ": " + ::testing::PrintToString(shownIn(which, room)) + "\n";
    // Each line by seq, sender, kind and text ("?" for one this device cannot read), and the seqs
    // of the room-state changes shown: a failure says which line stayed closed.
    for (const auto& [room, wanted] : expected) {
      const auto log = which.logs().find(room);
      if (log == which.logs().end()) continue;
      out += room + " lines:";
      for (const Line& line : log->second.lines()) {
        const std::string what =
            line.payload ? std::string(line.payload->kind.text()) + ":" + line.payload->text.value_or("") : "?";
        out += " [" + std::to_string(line.seq) + " " + line.user + " " + what + "]";
      }
      out += " versions:";
      for (const auto& [field, seq] : log->second.versions()) out += " " + field + "=" + std::to_string(seq);
      out += "\n";
    }
    return out + which.diagnosticsText();
  }

  // Alice, with a saved recovery key, and Bob in a direct message, a group, a channel and a
  // "from-join" group Bob was added to after its first message (its room key made anew then).
  void writeHistory() {
    bob = signedInModel(third, "bob@example.com");
    model = signedInModel(first, "alice@example.com");
    ASSERT_TRUE(model->session() && bob->session());
    const std::string bobId = bob->session()->userId();
    recovery = model->session()->newRecoveryCode();
    run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::string code) -> async::Task<void> {
      co_await session->saveRecoveryKey(std::move(code));
    }(model->session(), recovery));
    run(ignoringAnswer(model->refresher().checkKeys()));
    ASSERT_EQ(model->keys(), bridge::KeysNeed::ready);

    dm = room(*model, RoomType::dm, {bobId}, std::nullopt);
    group = room(*model, RoomType::group, {bobId}, "Plans");
    channel = room(*model, RoomType::channel, {bobId}, "News");
    later = room(*model, RoomType::group, {}, "Later", "from-join");
    say(*model, dm, "dm from alice");
    say(*model, group, "group from alice");
    say(*model, channel, "channel from alice");
    say(*model, later, "before bob");
    ASSERT_TRUE(taskValue(inBanner(*model, model->roomAdmin().addMembers(later, {bobId}))).value_or(false)) << model->error().value_or("");
    // Bob's device joins the room's group once his list names it, and Alice's follows before she
    // writes again: what she writes then is for him too.
    run(ignoringAnswer(bob->refresher().run()));
    ASSERT_TRUE(pumpUntil(
        [&] {
          const auto load = bob->loads().find(later);
          return load != bob->loads().end() && (load->second.status == RoomLoad::Status::done ||
                                                load->second.status == RoomLoad::Status::partial);
        },
        kHangGuard));
    run(model->roomOpening().open(later));
    say(*model, later, "after bob");
    // Bob answers in the direct message and the group once each has reached him.
    ASSERT_TRUE(pumpUntil([&] { return shownIn(*bob, dm).texts.size() == 1 && shownIn(*bob, group).texts.size() == 1; },
                          kHangGuard))
        << whatShows(*bob, {{dm, {}}, {group, {}}});
    say(*bob, dm, "dm from bob");
    say(*bob, group, "group from bob");

    everything = {{dm, {{"dm from alice", "dm from bob"}, 0, std::nullopt}},
                  {group, {{"group from alice", "group from bob"}, 0, "Plans"}},
                  {channel, {{"channel from alice"}, 0, "News"}},
                  {later, {{"before bob", "after bob"}, 0, "Later"}}};
    ASSERT_TRUE(pumpUntil([&] { return shows(*model, everything); }, kHangGuard)) << whatShows(*model, everything);
  }

  // Alice's store can no longer be read (its key gone from the keyring); she resets this device
  // and links the new one with her recovery key. The old device stays on her account until then,
  // and leaves it once the new one is set up.
  void resetAndLinkByTheRecoveryKey() {
    const std::string oldDevice = model->session()->deviceId();
    const std::string owner = model->owner().value();
    const std::string store = kit::DeviceStores::ownerId(owner);

    model->resetSession();
    model.reset();
    first.storeFixture.keychain->remove(kit::DeviceStores::keyService, store);
    model = std::make_unique<AppModel>(services(first));
    run(model->start());
    ASSERT_TRUE(model->storeUnreadable()) << model->error().value_or("");

    run(model->resetDevice());
    ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
    ASSERT_TRUE(socketConnected());
    ASSERT_EQ(model->keys(), bridge::KeysNeed::link);
    const std::string newDevice = model->session()->deviceId();
    ASSERT_NE(newDevice, oldDevice);
    const auto listed = [&] {
      std::set<std::string> ids;
      for (const MyDevice& device :
           taskValue(valueOrEmpty(model->devices().list())).value_or(std::vector<MyDevice>{})) {
        ids.insert(device.device);
      }
      return ids;
    };
    EXPECT_EQ(listed(), (std::set<std::string>{oldDevice, newDevice})) << "the old device stays until this one is set up";

    run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::string code) -> async::Task<void> {
      co_await session->linkWithRecoveryKey(std::move(code));
    }(model->session(), recovery));
    run(ignoringAnswer(model->refresher().checkKeys()));
    ASSERT_EQ(model->keys(), bridge::KeysNeed::ready);
    ASSERT_TRUE(pumpUntil([&] { return first.storeFixture.defaults->replacedDevices(store).empty(); }, kHangGuard))
        << model->diagnosticsText();
    EXPECT_EQ(listed(), std::set<std::string>{newDevice});
    EXPECT_FALSE(model->error()) << *model->error();
  }

  std::string recovery;
  std::string dm;
  std::string group;
  std::string channel;
  std::string later;
  std::map<std::string, Shown> everything;
};

// The steps 1 to 4: everything written before the device was removed reads again, room
// names and previews included, on the relinked device and after its restart; its own link request
// never comes back as a "New login" prompt.
TEST_F(ModelRelinkE2E, ARelinkedDeviceReadsEveryEarlierMessageAfterARestartToo) {
  ASSERT_NO_FATAL_FAILURE(writeHistory());

  run(model->signOut(true));
  ASSERT_EQ(model->phase(), AppModel::Phase::signedOut);
  run(model->signIn("alice@example.com"));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  ASSERT_TRUE(socketConnected());
  ASSERT_EQ(model->keys(), bridge::KeysNeed::link);
  // The device reads its rooms before it is linked: nothing opens yet.
  ASSERT_TRUE(pumpUntil(
      [&] {
        return std::all_of(everything.begin(), everything.end(), [&](const auto& entry) {
          const auto load = model->loads().find(entry.first);
          return load != model->loads().end() && (load->second.status == RoomLoad::Status::partial ||
                                                   load->second.status == RoomLoad::Status::done);
        });
      },
      kHangGuard))
      << model->diagnosticsText();

  // The keys sheet starts a link before the person types the recovery key.
  const auto started = taskValue(model->session()->startLink());
  ASSERT_TRUE(started);
  run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::string code) -> async::Task<void> {
    co_await session->linkWithRecoveryKey(std::move(code));
  }(model->session(), recovery));
  run(ignoringAnswer(model->refresher().checkKeys()));
  EXPECT_EQ(model->keys(), bridge::KeysNeed::ready);

  EXPECT_TRUE(pumpUntil([&] { return shows(*model, everything); }, kHangGuard)) << whatShows(*model, everything);
  for (const auto& [id, shown] : everything) {
    const std::optional<Line> last = model->logs().at(id).lastMessage();
    EXPECT_TRUE(last && last->payload) << id << ": the room list previews its last message";
  }
  EXPECT_FALSE(model->linkPrompt());

  // Started again over the same store: the cache holds the readable lines, and the link request
  // of this device is over.
  model->resetSession();
  model = std::make_unique<AppModel>(services(first));
  const std::size_t listings = http->count("/link-sessions");
  run(model->start());
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  ASSERT_TRUE(socketConnected());
  EXPECT_TRUE(pumpUntil([&] { return shows(*model, everything); }, kHangGuard)) << whatShows(*model, everything);
  ASSERT_TRUE(pumpUntil([&] { return http->count("/link-sessions") > listings; }, kHangGuard));
  // Once no request is out and neither the pool nor the main thread has work left, twice in a row,
  // that answer has gone as far as it goes: a prompt it raised would show by now.
  ASSERT_TRUE(pumpUntil(twiceInARow([&] { return http->inFlight() == 0 && pool.idle() && main.idle(); }), kHangGuard));
  EXPECT_FALSE(model->linkPrompt()) << model->linkPrompt()->device;
}

// A second device of Alice's, approved by the six digits on her first device while it runs,
// reads what the first reads.
TEST_F(ModelRelinkE2E, ADeviceApprovedByTheDigitsReadsEveryEarlierMessage) {
  ASSERT_NO_FATAL_FAILURE(writeHistory());

  other = signedInModel(second, "alice@example.com");
  ASSERT_EQ(other->keys(), bridge::KeysNeed::link);
  const auto started = taskValue(other->session()->startLink());
  ASSERT_TRUE(started);
  ASSERT_TRUE(pumpUntil([&] { return model->linkPrompt() && model->linkPrompt()->session == started->session; }, kHangGuard));
  EXPECT_EQ(taskValue(other->session()->checkLink()), bridge::LinkState::waiting);
  ASSERT_TRUE(pumpUntil([&] { return model->linkPrompt() && model->linkPrompt()->code; }, kHangGuard));
  EXPECT_EQ(model->linkPrompt()->code, other->session()->linkDigits());
  run(ignoringAnswer(inBanner(*model, model->linkPrompts().approve(model->linkPrompt()->session, *model->linkPrompt()->code))));
  EXPECT_FALSE(model->error()) << *model->error();
  EXPECT_EQ(taskValue(other->session()->checkLink()), bridge::LinkState::linked);
  run(ignoringAnswer(other->refresher().checkKeys()));
  EXPECT_EQ(other->keys(), bridge::KeysNeed::ready);

  EXPECT_TRUE(pumpUntil([&] { return shows(*other, everything); }, kHangGuard)) << whatShows(*other, everything);
  // Neither device was told of an unlinked device in its rooms.
  EXPECT_FALSE(model->alert()) << *model->alert();
  EXPECT_FALSE(bob->alert()) << *bob->alert();

  // What is said from now on reaches both.
  say(*bob, group, "after the link");
  std::map<std::string, Shown> now = {{group, {{"group from alice", "group from bob", "after the link"}, 0, "Plans"}}};
  EXPECT_TRUE(pumpUntil([&] { return shows(*model, now) && shows(*other, now); }, kHangGuard))
      << whatShows(*model, now) << whatShows(*other, now);

  // Started again over its own store, the approved device still reads it all.
  other->resetSession();
  other = std::make_unique<AppModel>(services(second));
  run(other->start());
  ASSERT_EQ(other->phase(), AppModel::Phase::ready) << other->error().value_or("");
  EXPECT_EQ(other->keys(), bridge::KeysNeed::ready);
  std::map<std::string, Shown> all = everything;
  all[group] = now.at(group);
  EXPECT_TRUE(pumpUntil([&] { return shows(*other, all); }, kHangGuard)) << whatShows(*other, all);
  EXPECT_FALSE(other->linkPrompt());
}

// A second device of Alice's shows the QR code of its link request; her first device, running,
// approves from the code's text (as a phone that scans it does), and the new device, on its next
// check, is linked and reads what the first reads. The first device asks nothing of the person.
TEST_F(ModelRelinkE2E, ADeviceApprovedByItsQrCodeReadsEveryEarlierMessage) {
  ASSERT_NO_FATAL_FAILURE(writeHistory());

  other = signedInModel(second, "alice@example.com");
  ASSERT_EQ(other->keys(), bridge::KeysNeed::link);
  const auto started = taskValue(other->session()->startLink());
  ASSERT_TRUE(started);
  ASSERT_FALSE(started->qr.empty());

  // The approval waits for the new device to reveal its link key.
  auto approved = std::make_shared<std::optional<async::detail::Outcome<bridge::LinkPrompt>>>();
  async::start<bridge::LinkPrompt>(main, model->session()->approveFromQr(started->qr),
                                   [approved](async::detail::Outcome<bridge::LinkPrompt> outcome) {
                                     *approved = std::move(outcome);
                                   });
  // The new device reveals its key at its first check after the first device took up the request
  // (its prompt shows); its linking step checks every two seconds.
  ASSERT_TRUE(pumpUntil([&] { return model->linkPrompt() && model->linkPrompt()->session == started->session; }, kHangGuard));
  EXPECT_EQ(taskValue(other->session()->checkLink()), bridge::LinkState::waiting);
  ASSERT_TRUE(pumpUntil([&] { return approved->has_value(); }, kHangGuard));
  ASSERT_FALSE((*approved)->failure) << kit::userMessage((*approved)->failure);
  ASSERT_TRUE((*approved)->value);
  EXPECT_EQ((*approved)->value->session, started->session);
  EXPECT_EQ(taskValue(other->session()->checkLink()), bridge::LinkState::linked);
  run(ignoringAnswer(other->refresher().checkKeys()));
  EXPECT_EQ(other->keys(), bridge::KeysNeed::ready);

  EXPECT_TRUE(pumpUntil([&] { return shows(*other, everything); }, kHangGuard)) << whatShows(*other, everything);
  // A "New login" prompt the request may have raised on the first device is gone with it.
  EXPECT_TRUE(pumpUntil([&] { return !model->linkPrompt(); }, kHangGuard)) << model->linkPrompt()->device;
  EXPECT_FALSE(model->alert()) << *model->alert();
  EXPECT_FALSE(bob->alert()) << *bob->alert();

  say(*bob, dm, "after the scan");
  std::map<std::string, Shown> now = {{dm, {{"dm from alice", "dm from bob", "after the scan"}, 0, std::nullopt}}};
  EXPECT_TRUE(pumpUntil([&] { return shows(*model, now) && shows(*other, now); }, kHangGuard))
      << whatShows(*model, now) << whatShows(*other, now);
}

// Alice's store can no longer be read (its key gone from the keyring); she resets this device and
// links the new one with her recovery key. The old device stays on her account until then, and
// leaves it once the new one is set up.
TEST_F(ModelRelinkE2E, AResetDeviceLinkedByTheRecoveryKeyRemovesTheOldOne) {
  ASSERT_NO_FATAL_FAILURE(writeHistory());
  ASSERT_NO_FATAL_FAILURE(resetAndLinkByTheRecoveryKey());
  // The new device joins each group as Bob's device commits the old one's removal, and reads what
  // was said before.
  EXPECT_TRUE(pumpUntil([&] { return shows(*model, everything); }, kHangGuard)) << whatShows(*model, everything);
}

// A line Bob writes in the epoch of his removal of the old device, before the new one has joined,
// reads too: that commit's room key goes to nobody of Alice's (none of her devices is in the group
// then) and reaches her only when Bob next fills envelopes after her device joined, so the new
// device, still unable to read the line, opens its envelopes again when it is called back.
TEST_F(ModelRelinkE2E, AResetDeviceLinkedByTheRecoveryKeyReadsTheNextMessageAtOnce) {
  ASSERT_NO_FATAL_FAILURE(writeHistory());
  ASSERT_NO_FATAL_FAILURE(resetAndLinkByTheRecoveryKey());

  say(*bob, group, "after the reset");
  const std::map<std::string, Shown> now = {
      {group, {{"group from alice", "group from bob", "after the reset"}, 0, "Plans"}}};
  EXPECT_TRUE(pumpUntil([&] { return shows(*model, now); }, kHangGuard)) << whatShows(*model, now);
  EXPECT_FALSE(bob->error()) << *bob->error();
}

// In a "from-join" room, Bob (added after its first message) reads only what was said once his
// device joined; the same person's new device is not a new person and reads it all.
TEST_F(ModelRelinkE2E, AFromJoinRoomKeepsItsRuleForAPersonAddedLater) {
  ASSERT_NO_FATAL_FAILURE(writeHistory());
  EXPECT_TRUE(pumpUntil([&] { return shownIn(*bob, later).texts == std::vector<std::string>{"after bob"}; }, kHangGuard))
      << whatShows(*bob, {{later, {}}});
  // What was said before he joined stays unreadable to him.
  EXPECT_GE(shownIn(*bob, later).unreadable, 1u);

  run(model->signOut(true));
  run(model->signIn("alice@example.com"));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::string code) -> async::Task<void> {
    co_await session->linkWithRecoveryKey(std::move(code));
  }(model->session(), recovery));
  run(ignoringAnswer(model->refresher().checkKeys()));
  const std::map<std::string, Shown> laterRoom = {{later, everything.at(later)}};
  EXPECT_TRUE(pumpUntil([&] { return shows(*model, laterRoom); }, kHangGuard)) << whatShows(*model, laterRoom);
  // Bob, reading again, still has only what was said since he was added.
  bob->resetSession();
  bob = std::make_unique<AppModel>(services(third));
  run(bob->start());
  EXPECT_TRUE(pumpUntil([&] { return shownIn(*bob, later).texts == std::vector<std::string>{"after bob"}; }, kHangGuard))
      << whatShows(*bob, {{later, {}}});
  EXPECT_GE(shownIn(*bob, later).unreadable, 1u);
}

}  // namespace
}  // namespace corvane::app::model::testing
