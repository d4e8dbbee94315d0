// Messages through a faulty link: two people's models over the real service, each behind a proxy
// of its own. Whatever breaks (a slow link, an outage in a burst, a process killed while its answer
// was in flight, a stall, a full disk, a long outage), each ends with every message shown once on
// both sides, in order, none left "Sending…", and the person told where something could not be done.
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/model/IgnoringAnswer.h"
#include "faults/testing/FaultSuite.h"

namespace corvane::faults {
namespace {

using app::kit::ChatSocket;

class DeliveryFaults : public FaultSuite {
 protected:
  // A stalled outbox is asked again in the background after the sending bound: out of these
  // tests' way, so that each checks its own mend (the one that tests the bound sets it short).
  DeliveryFaults() { sendingBound = std::chrono::minutes(10); }

  // Alice and Bob signed in on installations of their own, with a direct-message room.
  void startTwoPeople() {
    alice = startModel(first, "alice@example.com");
    ASSERT_TRUE(alice);
    bob = startModel(second, "bob@example.com");
    ASSERT_TRUE(bob);
    room = directRoom(*alice, *bob);
    ASSERT_FALSE(room.empty());
    // The room works both ways before anything breaks: both in its group, each with the other's
    // certificate.
    ASSERT_TRUE(send(*alice, room, kFirst));
    expectEverySideShows({alice.get(), bob.get()}, room, {kFirst});
    ASSERT_TRUE(send(*bob, room, kReply));
    expectEverySideShows({alice.get(), bob.get()}, room, shownAfterStart({}));
  }
  // What the room shows: the two messages of the start, then `more`.
  static std::vector<std::string> shownAfterStart(std::vector<std::string> more) {
    more.insert(more.begin(), {kFirst, kReply});
    return more;
  }
  static constexpr const char* kFirst = "hello";
  static constexpr const char* kReply = "hi";

  // Alice sends `text` while her link holds the service's replies: once Bob has it, the service
  // has logged it, and Alice's answer waits in the proxy.
  void sendWithTheAnswerHeld(const std::string& text) {
    proxyOf(first).holdReplies(true);
    ASSERT_TRUE(send(*alice, room, text));
    expectEverySideShows({bob.get()}, room, shownAfterStart({text}));
    ASSERT_EQ(pendingLines(*alice, room), 1u);
  }
  // The service logged `count` messages in the room, each once.
  void expectLoggedOnce(std::size_t count) {
    const std::map<std::string, int> logged = loggedTimes(*bob, room);
    EXPECT_EQ(logged.size(), count);
    for (const auto& [msgId, times] : logged) EXPECT_EQ(times, 1) << msgId;
  }

  std::string room;
};

// A flush asked for while another ran was dropped: the second of two quick messages stayed
// "Sending…" until a third was sent.
TEST_F(DeliveryFaults, QuickMessagesOnASlowLinkAllGo) {
  ASSERT_NO_FATAL_FAILURE(startTwoPeople());
  proxyOf(first).setDelay(300ms);
  const std::vector<std::string> texts = numbered("quick", 6);
  for (const std::string& text : texts) ASSERT_TRUE(send(*alice, room, text));
  expectEverySideShows({alice.get(), bob.get()}, room, shownAfterStart(texts));
}

// An outage in the middle of a burst: what was queued meanwhile goes once the socket is back.
TEST_F(DeliveryFaults, AFiveSecondOutageDuringABurstOfFifty) {
  ASSERT_NO_FATAL_FAILURE(startTwoPeople());
  const std::vector<std::string> texts = numbered("burst", 50);
  FaultProxy& link = proxyOf(first);
  for (std::size_t at = 0; at < texts.size(); ++at) {
    if (at == 15) {
      link.refuse(true);
      link.cut();
    }
    ASSERT_TRUE(send(*alice, room, texts[at]));
  }
  // Down until Alice has seen the outage: her socket lost its connection and its first try to
  // connect again was refused, so it waits 4 s for the next.
  ASSERT_TRUE(pumpUntil([this] { return !alice->session()->connected() && socketTimersOf(first).pending(4s) > 0; }));
  link.refuse(false);
  expectEverySideShows({alice.get(), bob.get()}, room, shownAfterStart(texts));
  expectLoggedOnce(texts.size() + 2);
}

// Killed while the service's answer was in flight: the next start sends the message again under
// its id, and the service answers with the seq it logged instead of logging it twice.
TEST_F(DeliveryFaults, KilledWithTheAnswerHeldTheMessageStaysOnce) {
  ASSERT_NO_FATAL_FAILURE(startTwoPeople());
  sendWithTheAnswerHeld("held");
  // The process ends here, its answer never heard; the link breaks with it.
  endModel(alice);
  proxyOf(first).cut();
  proxyOf(first).holdReplies(false);

  alice = startModel(first, std::nullopt);
  ASSERT_TRUE(alice);
  expectEverySideShows({alice.get(), bob.get()}, room, shownAfterStart({"held"}));
  ASSERT_TRUE(send(*alice, room, "after"));
  expectEverySideShows({alice.get(), bob.get()}, room, shownAfterStart({"held", "after"}));
  expectLoggedOnce(4);
}

// The service killed while a message's answer was on its way: started again from its journal, it
// answers the message sent again under its id with the seq it logged before.
TEST_F(DeliveryFaults, TheServiceKilledWithTheAnswerHeldLogsTheMessageOnce) {
  ASSERT_NO_FATAL_FAILURE(startTwoPeople());
  sendWithTheAnswerHeld("held");
  service.kill();
  proxyOf(first).cut();
  proxyOf(first).holdReplies(false);
  ASSERT_TRUE(service.start());
  ASSERT_TRUE(send(*bob, room, "after the restart"));
  expectEverySideShows({alice.get(), bob.get()}, room, shownAfterStart({"held", "after the restart"}));
  expectLoggedOnce(4);
}

// A stall longer than the socket's 20 s answer wait: the message is sent again on the same
// socket, and still logged and shown once.
TEST_F(DeliveryFaults, ATwentySecondStallLogsAndShowsTheMessageOnce) {
  ASSERT_NO_FATAL_FAILURE(startTwoPeople());
  sendWithTheAnswerHeld("stalled");
  // The stall itself: past the 20 s the core waits for an answer, brought to their end.
  ForwardableTimers& sleeps = coreTimersOf(first);
  ASSERT_TRUE(pumpUntil([&sleeps] { return sleeps.pending(20s) > 0; }));
  ASSERT_GT(sleeps.bringForward([](std::chrono::milliseconds wait) { return wait == 20s; }), 0u);
  // The core gave up on the answer, sent the message again and waits for that answer.
  ASSERT_TRUE(pumpUntil([&sleeps] { return sleeps.pending(20s) > 0; }));
  proxyOf(first).holdReplies(false);
  expectEverySideShows({alice.get(), bob.get()}, room, shownAfterStart({"stalled"}));
  expectLoggedOnce(3);
}

// A message that cannot go for longer than the bound says so, with "Try again"; it goes once the
// link is back, and the mark with it.
TEST_F(DeliveryFaults, AMessageThatCannotGoShowsNotSentUntilItGoes) {
  sendingBound = 3s;
  ASSERT_NO_FATAL_FAILURE(startTwoPeople());
  FaultProxy& link = proxyOf(first);
  link.refuse(true);
  link.cut();
  ASSERT_TRUE(send(*alice, room, "later"));
  ASSERT_TRUE(pumpUntil(
      [this] {
        const auto lines = alice->outbox().find(room);
        return lines != alice->outbox().end() && !lines->second.empty() && lines->second.front().notSent;
      },
      30s))
      << "the line never showed as not sent";
  link.refuse(false);
  alice->sending().retryQueued();
  expectEverySideShows({alice.get(), bob.get()}, room, shownAfterStart({"later"}));
}

// The socket waits to reconnect for up to 30 s between tries; once the service answers again after
// an outage, it connects within the probes' 2 s instead of at the end of its wait.
TEST_F(DeliveryFaults, AfterALongOutageTheSocketComesBackAsSoonAsTheServiceAnswers) {
  ASSERT_NO_FATAL_FAILURE(startTwoPeople());
  FaultProxy& link = proxyOf(first);
  link.refuse(true);
  link.cut();
  ASSERT_TRUE(pumpUntil([this] { return !alice->session()->connected(); }));
  // The waits of 4, 8 and 16 s after the first are brought to their ends, each try refused, until
  // the wait of 30 s has begun and its first probe has found the service unreachable (the probe
  // waits 2 s before it asks again).
  ForwardableTimers& delays = socketTimersOf(first);
  ASSERT_TRUE(pumpUntil([&delays] {
    delays.bringForward([](std::chrono::milliseconds wait) { return wait >= 4s && wait < 30s; });
    return delays.pending(30s) > 0 && delays.pending(ChatSocket::probeInterval) > 0;
  }));
  link.refuse(false);
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(pumpUntil([this] { return alice->session()->connected(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - back, 10s);
  ASSERT_TRUE(send(*alice, room, "back"));
  expectEverySideShows({alice.get(), bob.get()}, room, shownAfterStart({"back"}));
}

// Bob away while Alice writes a long run of messages: his catch-up shows every one of them,
// the last ones included, without his opening the room.
TEST_F(DeliveryFaults, ALongCatchUpShowsTheLastLinesWithoutOpeningTheRoom) {
  ASSERT_NO_FATAL_FAILURE(startTwoPeople());
  FaultProxy& away = proxyOf(second);
  away.refuse(true);
  away.cut();
  ASSERT_TRUE(pumpUntil([this] { return !bob->session()->connected(); }));
  const std::vector<std::string> texts = numbered("while away", 60);
  for (const std::string& text : texts) ASSERT_TRUE(send(*alice, room, text));
  expectEverySideShows({alice.get()}, room, shownAfterStart(texts));
  away.refuse(false);
  expectEverySideShows({alice.get(), bob.get()}, room, shownAfterStart(texts));
}

// A size-limited folder for Bob's device store, filled up while messages arrive.
class FullDiskFaults : public DeliveryFaults {
 protected:
  void SetUp() override {
    DeliveryFaults::SetUp();
    folder = second.stores->folder().parent_path();
    std::filesystem::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=32m,mode=0700") != 0) {
      GTEST_SKIP() << "a size-limited folder needs the right to mount one (root)";
    }
    mounted = true;
  }
  void TearDown() override {
    DeliveryFaults::TearDown();
    if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
  }

  // Fills the folder to its last byte. Bob's store's write-ahead log is emptied first, so that
  // every later write needs room of its own (a log keeps its size and is written over).
  void fill() {
    ASSERT_TRUE(bob && bob->owner());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(second.stores->databaseFile(*bob->owner()).c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    filler.close();
    std::ofstream crumbs(folder / "crumbs", std::ios::binary);
    while (crumbs.put('x') && crumbs.flush()) {
    }
  }
  void makeRoom() {
    std::filesystem::remove(folder / "filler");
    std::filesystem::remove(folder / "crumbs");
  }

  std::filesystem::path folder;
  bool mounted = false;
};

// Messages arriving while the disk is full are shown (the cursor only saves work), the person is
// told, sending is refused with the text kept; once there is room, everything comes in order.
TEST_F(FullDiskFaults, WhatArrivesIsShownThePersonIsToldAndItCatchesUpWithRoom) {
  ASSERT_NO_FATAL_FAILURE(startTwoPeople());
  ASSERT_NO_FATAL_FAILURE(fill());
  std::vector<std::string> texts = shownAfterStart({});
  for (const std::string& text : numbered("while full", 5)) {
    ASSERT_TRUE(send(*alice, room, text));
    texts.push_back(text);
  }
  expectEverySideShows({alice.get(), bob.get()}, room, texts);
  ASSERT_TRUE(pumpUntil([this] { return bob->alert().has_value(); })) << "Bob was not told";
  EXPECT_NE(bob->alert()->find("disk is full"), std::string::npos) << *bob->alert();
  EXPECT_FALSE(send(*bob, room, "from a full disk"));
  EXPECT_EQ(bob->error(), std::optional<std::string>("The disk is full."));

  makeRoom();
  for (const std::string& text : numbered("with room", 3)) {
    ASSERT_TRUE(send(*alice, room, text));
    texts.push_back(text);
  }
  // Alice's messages are numbered before Bob writes: his comes after them in every log.
  expectEverySideShows({alice.get()}, room, texts);
  ASSERT_TRUE(send(*bob, room, "from Bob"));
  texts.push_back("from Bob");
  expectEverySideShows({alice.get(), bob.get()}, room, texts);

  // Kept: started again, Bob's device reads them from its own store and the service.
  endModel(bob);
  bob = startModel(second, std::nullopt);
  ASSERT_TRUE(bob);
  run(app::model::ignoringAnswer(bob->roomOpening().open(room)));
  expectEverySideShows({bob.get()}, room, texts);
}

}  // namespace
}  // namespace corvane::faults
