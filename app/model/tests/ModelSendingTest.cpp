// Sending through the core's outbox, taking queued messages back, photos, attachments, reactions,
// read marks and new rooms.
#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QImage>

#include "app/kit/service/UserMessage.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/RoomWorkFixture.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::model::testing {
namespace {

// The tests drive the model's sending object against a fake core that records its calls as text,
// so the order and exact content of what reaches the core can be compared. Gates and refusal
// fields on that core let a test hold an operation open or make it fail.
class ModelSendingTest : public RoomWorkFixture {
 protected:
  void SetUp() override { openWorkReady(); }

  // Fills in the fields that belong to each kind. A message and a room-state stand on their own; a
  // reaction, an edit and a delete point at message "m1".
  static Payload payloadOf(const std::string& kind) {
    Payload made;
    made.kind = MessageKind::fromText(kind);
    if (kind == "message") made.text = "hello";
    if (kind == "edit") made.text = "changed";
    if (kind == "reaction") {
      made.emoji = "👍";
      made.on = true;
    }
    if (kind == "room-state") made.name = "Ops";
    if (kind != "message" && kind != "room-state") made.target = "m1";
    return made;
  }

  // Time passes on every clock alike: the wall clock, the timers and the monotonic clock.
  void passTime(std::chrono::milliseconds time) {
    // Both clocks move before the timers, so whatever a due timer starts finds the new time
    // already in place. The drain then runs the work that was posted meanwhile.
    storeFixture.clock->advance(std::chrono::duration<double>(time).count());
    monotonic->advance(time);
    timers->advance(time);
    main.drain();
  }

  // Gives the marks in outbox order, one for each waiting line, so the length of the result also
  // tells how many lines are left. Room r1 must have an entry, since at() throws without one.
  std::vector<bool> notSentMarks() const {
    std::vector<bool> marks;
    for (const Line& line : model->outbox().at("r1")) marks.push_back(line.notSent);
    return marks;
  }
};

TEST_F(ModelSendingTest, EachKindChangesTheOutboxOrTheLogAtOnce) {
  struct Case {
    const char* kind;
    bool pendingLine;
    bool logChanges;
  };
  // A message waits as a line in the outbox. A reaction, an edit and a delete are applied to the
  // log straight away, and a room-state shows in neither place.
  const Case cases[] = {{"message", true, false},
                        {"reaction", false, true},
                        {"edit", false, true},
                        {"delete", false, true},
                        {"room-state", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    setLog("r1", {chatMessage("r1", 1, "alice")});
    // The outbox and the recorded calls are emptied for each case, so that the line count and the
    // call positions below belong to this kind alone.
    seed(*model).pendingOutbox().outbox.set({});
    core->calls.clear();
    const RoomLog before = model->logs().at("r1");

    // The operation's synchronous part runs before the first drain: the flush only when drained.
    auto ended = std::make_shared<bool>(false);
    async::start<Done>(main, model->sending().send("r1", payloadOf(c.kind)),
                       [ended](async::detail::Outcome<Done> outcome) { *ended = outcome.value && *outcome.value; });
    main.drain();
    ASSERT_TRUE(*ended);
    ASSERT_GE(core->calls.size(), 2u);
    // The payload is queued first and flushed second; a flush before the queue call would run
    // without the new message.
    EXPECT_EQ(core->calls[0], "queue r1 " + payloadOf(c.kind).json());
    EXPECT_EQ(core->calls[1], "flush");

    const auto pending = model->outbox().find("r1");
    EXPECT_EQ(pending != model->outbox().end(), c.pendingLine);
    if (c.pendingLine) {
      ASSERT_EQ(pending->second.size(), 1u);
      EXPECT_TRUE(pending->second[0].pending);
      EXPECT_EQ(pending->second[0].user, "alice");
      // A line still in the outbox carries this placeholder in place of a sequence number.
      EXPECT_EQ(pending->second[0].seq, kPendingSeq);
      EXPECT_EQ(pending->second[0].payload->text, "hello");
    }
    EXPECT_EQ(model->logs().at("r1").lines() != before.lines(), c.logChanges);
  }
}

TEST_F(ModelSendingTest, APendingLineIsInPlaceBeforeTheFlushRuns) {
  // One line is waiting already, so a count of two at the time of the look means that the new line
  // was added and the old one kept.
  seed(*model).pendingOutbox().outbox.set({{"r1", {Line{}}}});
  std::size_t linesAtFlush = 0;
  // The flush task is posted to the pool (here the main executor): look at the outbox before it runs.
  async::start<Done>(main, model->sending().send("r1", payloadOf("message")), [](async::detail::Outcome<Done>) {});
  main.post([this, &linesAtFlush] { linesAtFlush = model->outbox().at("r1").size(); });
  main.drain();
  EXPECT_EQ(linesAtFlush, 2u);
  // The new line goes to the end and carries the id that the core gave when it queued the message.
  EXPECT_EQ(model->outbox().at("r1").back().msgId, "q1");
}

TEST_F(ModelSendingTest, ARefusedQueueShowsTheReasonAndFlushesNothing) {
  core->queueRefusal = "invalid message";
  const std::optional<Done> refused = value(model->sending().send("r1", payloadOf("message")));
  ASSERT_TRUE(refused && !*refused);
  // The core's short reason, "invalid message", is replaced by a sentence the user can act on. A
  // refused room creation, tested further down, passes the core's words on unchanged.
  EXPECT_EQ(refused->error().message,
            "This message can't be sent: it is too long, or holds something that can't be sent.");
  EXPECT_EQ(callsStartingWith("flush"), 0u);
  EXPECT_TRUE(model->outbox().empty());
}

TEST_F(ModelSendingTest, WithoutASessionNothingHappens) {
  model->resetSession();
  core->calls.clear();
  EXPECT_FALSE(succeeded(model->sending().send("r1", payloadOf("message"))));
  ASSERT_TRUE(run(model->sending().sendPhotos("r1", {{'a'}}, std::nullopt, std::nullopt)));
  model->sending().markRead("r1");
  EXPECT_EQ(answered(model->sending().createRoom(RoomType::dm, {"bob"}, std::nullopt, std::nullopt)), std::nullopt);
  // One check for all the operations above: neither the message, the photo, the read mark nor the
  // new room reached the core.
  EXPECT_TRUE(core->calls.empty());
  EXPECT_FALSE(model->error());
  EXPECT_FALSE(model->busy());
}

TEST_F(ModelSendingTest, AReactionInARoomWithoutALogStoresAnEmptyLog) {
  EXPECT_TRUE(succeeded(model->sending().send("r9", payloadOf("reaction"))));
  // The room had no log, so there is nothing the reaction could be applied to. The send still
  // succeeds and leaves an entry for the room with no lines in it.
  ASSERT_TRUE(model->logs().contains("r9"));
  EXPECT_TRUE(model->logs().at("r9").lines().empty());
}

TEST_F(ModelSendingTest, ReactTurnsTheUsersOwnReactionOff) {
  Line line;
  line.msgId = "m1";
  line.reactions = {{"👍", {"alice", "bob"}}, {"🎉", {"bob"}}};
  struct Case {
    const char* emoji;
    bool on;
  };
  // Alice is among those who reacted with 👍, so the same emoji takes hers back. Bob alone chose 🎉
  // and nobody ❤️, so both of these turn hers on.
  for (const Case& c : {Case{"👍", false}, Case{"🎉", true}, Case{"❤️", true}}) {
    core->calls.clear();
    ASSERT_TRUE(run(model->sending().react("r1", line, c.emoji)));
    ASSERT_FALSE(core->calls.empty());
    Payload expected;
    expected.kind = MessageKind::reaction;
    expected.target = "m1";
    expected.emoji = c.emoji;
    expected.on = c.on;
    EXPECT_EQ(core->calls[0], "queue r1 " + expected.json()) << c.emoji;
  }
}

TEST_F(ModelSendingTest, TwelvePhotosUploadTheFirstTenInOneMessage) {
  std::vector<bridge::Bytes> photos;
  // Each photo is a single byte, from 'a' to 'l', so the recorded upload shows which photo it was.
  // The tenth and last one uploaded is 'j'.
  for (char c = 'a'; c < 'a' + 12; ++c) photos.push_back(bridge::Bytes{static_cast<std::uint8_t>(c)});
  ASSERT_TRUE(run(model->sending().sendPhotos("r1", photos, std::string("caption"), std::string("root"))));

  ASSERT_EQ(callsStartingWith("upload"), 10u);
  EXPECT_EQ(core->calls[0], "upload r1 Photo 1.jpg image/jpeg a");
  EXPECT_EQ(core->calls[9], "upload r1 Photo 10.jpg image/jpeg j");
  // The ten files travel in one message, which also carries the caption and the thread root.
  ASSERT_EQ(callsStartingWith("queue"), 1u);
  const auto& pending = model->outbox().at("r1");
  ASSERT_EQ(pending.size(), 1u);
  const Payload& sent = *pending[0].payload;
  EXPECT_EQ(sent.kind, MessageKind::message);
  EXPECT_EQ(sent.text, "caption");
  EXPECT_EQ(sent.threadRoot, "root");
  ASSERT_TRUE(sent.files);
  ASSERT_EQ(sent.files->size(), 10u);
  // The files keep the order of the photos: the id from the first upload comes first and "Photo
  // 10.jpg" last.
  EXPECT_EQ(sent.files->front().fileId, "f1");
  EXPECT_EQ(sent.files->back().name, "Photo 10.jpg");
}

TEST_F(ModelSendingTest, AFailedUploadAnswersTheErrorAndSendsNothing) {
  // The third of five uploads fails. The first two have gone through, the last two are not tried,
  // and no message goes out with a part of the photos.
  core->failingUpload = 3;
  const std::optional<Done> sent =
      value(model->sending().sendPhotos("r1", {{'a'}, {'b'}, {'c'}, {'d'}, {'e'}}, std::nullopt, std::nullopt));
  EXPECT_EQ(callsStartingWith("upload"), 3u);
  EXPECT_EQ(callsStartingWith("queue"), 0u);
  ASSERT_TRUE(sent && !*sent);
  EXPECT_EQ(sent->error().message, "The file couldn't be uploaded. Try again.");
}

TEST_F(ModelSendingTest, DiscardingRemovesTheLineOnlyWhenTheCoreTookItBack) {
  ASSERT_TRUE(succeeded(model->sending().send("r1", payloadOf("message"))));
  // A copy, because the outbox is changed below while the line's id is still needed.
  const Line pending = model->outbox().at("r1").at(0);

  // The core refuses to give the message back, so its line has to stay in the outbox. Removing it
  // would hide a message that the core still holds.
  core->discardAnswer = false;
  model->sending().discardQueued("r1", pending);
  EXPECT_EQ(model->outbox().at("r1").size(), 1u);

  core->discardAnswer = true;
  model->sending().discardQueued("r1", pending);
  EXPECT_TRUE(model->outbox().at("r1").empty());
  // Both attempts asked the core about this message; the refusal did not keep the second from
  // being made.
  EXPECT_EQ(callsStartingWith("discard " + pending.msgId), 2u);
}

TEST_F(ModelSendingTest, AnOutboxThatStandsStillForTheBoundShowsItsLinesNotSentUntilItMoves) {
  const auto pass = [this](std::chrono::milliseconds time) { passTime(time); };
  const auto notSent = [this] { return notSentMarks(); };
  ASSERT_TRUE(succeeded(model->sending().send("r1", payloadOf("message"))));
  pass(std::chrono::seconds(20));
  ASSERT_TRUE(succeeded(model->sending().send("r1", payloadOf("message"))));
  const std::size_t flushes = callsStartingWith("flush");
  // The first message was queued at 0 s and the second at 20 s, so this is 29.999 s. Queuing the
  // second message did not start the bound over, or the marks would appear at 50 s.
  pass(std::chrono::milliseconds(9'999));
  EXPECT_EQ(notSent(), (std::vector<bool>{false, false}));
  // 30 s since the outbox last moved: both lines, the newer one too, are not sent; the core is
  // asked once more in the background.
  pass(std::chrono::milliseconds(1));
  EXPECT_EQ(notSent(), (std::vector<bool>{true, true}));
  EXPECT_EQ(callsStartingWith("flush"), flushes + 1);
  pass(std::chrono::seconds(30));
  EXPECT_EQ(callsStartingWith("flush"), flushes + 2) << "asked again once a bound";

  // "Try again": sending again, and asked now.
  model->sending().retryQueued();
  // The retry takes the marks off and flushes at once. It also starts the bound over, so the lines
  // are marked again a full 30 s later.
  main.drain();
  EXPECT_EQ(notSent(), (std::vector<bool>{false, false}));
  EXPECT_EQ(callsStartingWith("flush"), flushes + 3);
  pass(std::chrono::seconds(30));
  EXPECT_EQ(notSent(), (std::vector<bool>{true, true}));

  // The socket opens again (the core sends its outbox then): sending again; then the first is sent.
  model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Status{true}});
  EXPECT_EQ(notSent(), (std::vector<bool>{false, false}));
  const std::string first = model->outbox().at("r1").at(0).msgId;
  pass(std::chrono::seconds(29));
  // The core reports the first line as sent, with number 7. That takes the line out of the outbox
  // and counts as movement, 29 s into the bound.
  model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Outbox{"r1", first, 7, std::nullopt}});
  main.drain();
  pass(std::chrono::seconds(29));
  // It is 58 s since the socket opened but 29 s since the first line was sent, so the remaining
  // line is not marked until one second later.
  EXPECT_EQ(notSent(), (std::vector<bool>{false}));
  pass(std::chrono::seconds(1));
  EXPECT_EQ(notSent(), (std::vector<bool>{true}));

  // Nothing waits: no more watch, and a line of a new session starts its own.
  model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Outbox{"r1", model->outbox().at("r1").at(0).msgId,
                                                                 8, std::nullopt}});
  main.drain();
  const std::size_t settled = callsStartingWith("flush");
  // Four times the bound passes with an empty outbox, and the core is not asked again.
  pass(std::chrono::seconds(120));
  EXPECT_EQ(callsStartingWith("flush"), settled);
}

TEST_F(ModelSendingTest, TheNotSentBoundIsMeasuredOnTheMonotonicClockWhateverTheWallClockDoes) {
  struct Case {
    const char* name;
    double wallStep;  // seconds the wall clock jumps while the message waits
  };
  const Case cases[] = {{"set back an hour", -3600}, {"set forward an hour", 3600}, {"set back a day", -86'400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed(*model).pendingOutbox().outbox.set({});
    ASSERT_TRUE(succeeded(model->sending().send("r1", payloadOf("message"))));
    passTime(std::chrono::seconds(10));
    // This moves the wall clock alone; the monotonic clock and the timers stay where they are. The
    // bound still ends after 10 + 19.999 + 0.001 = 30 s of passed time.
    storeFixture.clock->advance(c.wallStep);
    passTime(std::chrono::milliseconds(19'999));
    EXPECT_EQ(notSentMarks(), (std::vector<bool>{false})) << "not before the bound";
    passTime(std::chrono::milliseconds(1));
    EXPECT_EQ(notSentMarks(), (std::vector<bool>{true})) << "on time";
    // The line waits on for the next case, still not sent; the next message starts the bound over.
    model->sending().retryQueued();
    main.drain();
  }
}

TEST_F(ModelSendingTest, OpenFileHandsTheReferenceToTheCore) {
  const FileRef file{"f1", "k", "s", "a.jpg", 3, "image/jpeg"};
  EXPECT_EQ(value(model->sending().openFile("r1", file)).value(), bridge::Bytes({1, 2, 3}));
  // The core gets the whole file reference as JSON, not just the file id.
  EXPECT_EQ(core->calls.back(), "download r1 " + file.json());

  model->resetSession();
  const Outcome<bridge::Bytes> closed = value(model->sending().openFile("r1", file)).value();
  ASSERT_FALSE(closed) << "answered, never thrown";
  EXPECT_EQ(closed.error().message, "Not open");
  // Unlike a send without a session, which is answered as a cancellation, this failure is one to
  // show to the user.
  EXPECT_TRUE(closed.error().shown());
}

TEST_F(ModelSendingTest, AThumbnailIsDecodedOnlyFromTheDeclaredNumberOfBytes) {
  QImage picture(4, 3, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  // The same valid PNG is downloaded in each case. What differs is the declared size, so a picture
  // that is not decoded was refused for its length.
  core->downloaded.assign(png.begin(), png.end());
  const auto size = static_cast<std::int64_t>(png.size());
  struct Case {
    const char* name;
    std::string fileId;
    std::int64_t declared;
    bool decoded;
  };
  // Each case has its own file id, so a picture kept from an earlier case could not answer for a
  // later one.
  const Case cases[] = {
      {"exact", "f-exact", size, true},
      {"one byte more declared", "f-more", size + 1, false},
      {"one byte fewer declared", "f-fewer", size - 1, false},
      {"negative", "f-negative", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer =
        value(model->pictures().image("r1", FileRef{c.fileId, "k", "s", "a.png", c.declared, "image/png"}));
    // The operation itself ends normally in all four cases. A wrong length shows as an empty
    // picture inside the answer.
    ASSERT_TRUE(answer.has_value());
    const std::optional<QImage>& image = *answer;
    EXPECT_EQ(image.has_value(), c.decoded);
    if (image) {
      EXPECT_EQ(image->size(), QSize(4, 3));
    }
  }
}

TEST_F(ModelSendingTest, MarkReadUsesTheLogsHighestSeq) {
  struct Case {
    const char* name;
    std::vector<bridge::ChatMessage> log;
    std::uint64_t lastSeq;
    std::optional<std::uint64_t> lastRecordSeq;
    std::optional<std::string> call;
    std::uint64_t wantLast;
    std::optional<std::uint64_t> wantRecord;
    std::optional<std::uint64_t> wantRead;
  };
  // With 7 as the log's highest and 5 as lastSeq, the core is told 7 and all three numbers become
  // 7. With 3 and 9, the core is told 3, while the room counts as read up to 9. Without numbered
  // lines nothing is sent and readSeq keeps its starting value of 2.
  const Case cases[] = {
      {"no numbered lines", {}, 5, 5, std::nullopt, 5, 5, 2},
      {"above lastSeq", {chatMessage("r1", 3, "bob"), chatMessage("r1", 7, "bob")}, 5, 4, "markRead r1 7", 7, 7, 7},
      {"below lastSeq", {chatMessage("r1", 3, "bob")}, 9, std::nullopt, "markRead r1 3", 9, std::nullopt, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core->calls.clear();
    setLog("r1", c.log);
    seed(*model).directory().rooms.set({RoomSummary{"r1", RoomType::group, "full", "active", std::nullopt, 1, c.lastSeq,
                                                    c.lastRecordSeq, std::uint64_t{2}}});
    model->sending().markRead("r1");
    EXPECT_EQ(core->calls.empty() ? std::nullopt : std::optional(core->calls[0]), c.call);
    const RoomSummary& summary = model->rooms().at(0);
    EXPECT_EQ(summary.lastSeq, c.wantLast);
    EXPECT_EQ(summary.lastRecordSeq, c.wantRecord);
    EXPECT_EQ(summary.readSeq, c.wantRead);
  }
  // A room that has no log at all is treated like one without numbered lines: the core is not
  // called.
  core->calls.clear();
  model->sending().markRead("no-log");
  EXPECT_TRUE(core->calls.empty());
}

TEST_F(ModelSendingTest, CreatingARoomNamesTheOwnerFirstAndOpensIt) {
  // The closed gate holds the core's answer back, so the test can look at the busy state and at
  // the request while the creation is under way.
  core->createGate.closed = true;
  auto created = std::make_shared<std::optional<std::string>>();
  async::start<Outcome<std::string>>(
      main, model->sending().createRoom(RoomType::group, {"bob", "carol"}, std::string("Ops"), std::string("full")),
      [created](async::detail::Outcome<Outcome<std::string>> outcome) {
        *created = *outcome.value ? std::optional(**outcome.value) : std::nullopt;
      });
  main.drain();
  EXPECT_TRUE(model->busy());
  ASSERT_EQ(core->calls.size(), 1u);
  const std::string call = core->calls[0];
  const std::string prefix = "createRoom group ";
  ASSERT_TRUE(call.starts_with(prefix));
  const auto membersEnd = call.find("] ");
  // The member list is compared as parsed JSON, so key order and spacing do not matter, but the
  // order of the people does: the user comes first as owner.
  const nlohmann::json members = nlohmann::json::parse(call.substr(prefix.size(), membersEnd + 1 - prefix.size()));
  EXPECT_EQ(members,
            nlohmann::json::parse(R"([{"userId":"alice","role":"owner"},{"userId":"bob"},{"userId":"carol"}])"));
  EXPECT_EQ(call.substr(membersEnd + 2), "full Ops");

  // Taken just before the core answers, so the single steps counted below are the refresh and the
  // opening that follow the creation.
  const std::uint64_t refreshes = model->started().refreshes;
  const std::uint64_t openings = model->started().roomOpenings;
  core->createGate.waiting.front().resolve("new-room");
  core->createGate.waiting.clear();
  main.drain();
  EXPECT_EQ(*created, "new-room");
  EXPECT_FALSE(model->busy());
  EXPECT_EQ(model->started().refreshes, refreshes + 1);
  EXPECT_EQ(model->started().roomOpenings, openings + 1);
  EXPECT_TRUE(loadForced("new-room"));
}

TEST_F(ModelSendingTest, ARefusedRoomCreationShowsTheReasonAndOpensNothing) {
  core->createRefusal = "not allowed";
  const std::uint64_t openings = model->started().roomOpenings;
  const std::optional<Outcome<std::string>> refused =
      value(model->sending().createRoom(RoomType::dm, {"bob"}, std::nullopt, std::nullopt));
  ASSERT_TRUE(refused && !*refused);
  // The failure path has to clear the busy state too, or the model would stay busy after a refused
  // creation.
  EXPECT_FALSE(model->busy());
  EXPECT_EQ(refused->error().message, "not allowed");
  EXPECT_EQ(model->started().roomOpenings, openings);
}

TEST_F(ModelSendingTest, ANewRoomsKindGoesAsItsWordAndAKindWithoutOneSendsNothing) {
  struct Case {
    const char* name;
    RoomType kind;
    std::optional<std::string> sent;  // the kind the core was asked for; none when nothing was sent
  };
  // A word this client does not know is kept and sent as it came. An empty kind has no word to
  // send, so it fails locally before the core is asked.
  const Case cases[] = {
      {"direct message", RoomType::dm, "dm"},
      {"channel", RoomType::channel, "channel"},
      {"a kind this client does not know", RoomType::fromText("broadcast"), "broadcast"},
      {"no kind", RoomType{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core->calls.clear();
    const Outcome<std::string> answer =
        value(model->sending().createRoom(c.kind, {"bob"}, std::nullopt, std::nullopt)).value();
    if (!c.sent) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().kind, Failure::Kind::local);
      EXPECT_EQ(answer.error().message, "The new room needs a kind.");
      EXPECT_TRUE(core->calls.empty());
      continue;
    }
    EXPECT_EQ(answer, "new-room");
    ASSERT_FALSE(core->calls.empty());
    // The " [" is where the member list begins, so the kind is matched as a whole word and not as
    // the start of a longer one.
    EXPECT_TRUE(core->calls[0].starts_with("createRoom " + *c.sent + " [")) << core->calls[0];
  }
  EXPECT_FALSE(model->busy());
}

// The name goes in the room's first message, after the room is made: one that message could not
// carry fails before anything is asked, so no room is left without it.
TEST_F(ModelSendingTest, ANameTooLongForTheRoomsFirstMessageFailsBeforeTheRoomIsMade) {
  struct Case {
    const char* name;
    std::string roomName;
    bool made;
  };
  const std::string rocket = "\U0001F680";
  std::string fiftyRockets;
  for (int i = 0; i < 50; ++i) fiftyRockets += rocket;
  // The length is not counted in bytes or characters. A rocket takes two UTF-16 units, so 50 make
  // 100 units and pass like 100 letters, while 51 make 102 and fail. In UTF-8 the 50 rockets are
  // 200 bytes, more than the 111 letters that are refused.
  const Case cases[] = {
      {"111 letters", std::string(111, 'n'), false},
      {"100 letters", std::string(100, 'n'), true},
      {"50 characters above U+FFFF", fiftyRockets, true},
      {"51 characters above U+FFFF", fiftyRockets + rocket, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core->calls.clear();
    const Outcome<std::string> answer =
        value(model->sending().createRoom(RoomType::group, {"bob", "carol"}, c.roomName, std::string("full"))).value();
    EXPECT_EQ(answer.has_value(), c.made);
    // A refused name reaches the core with no call at all, so there is no half-made room to take
    // back.
    EXPECT_EQ(core->calls.empty(), !c.made);
    if (!c.made) {
      EXPECT_EQ(answer.error().kind, Failure::Kind::local);
      EXPECT_EQ(answer.error().message, kRoomNameTooLong);
    }
    EXPECT_FALSE(model->busy());
  }
}

TEST_F(ModelSendingTest, ARoomCreatedAcrossAResetIsDropped) {
  core->createGate.closed = true;
  // Starts with a text, so that finding it empty at the end proves the callback ran and put "no
  // room" there.
  auto created = std::make_shared<std::optional<std::string>>("unset");
  async::start<Outcome<std::string>>(
      main, model->sending().createRoom(RoomType::dm, {"bob"}, std::nullopt, std::nullopt),
      [created](async::detail::Outcome<Outcome<std::string>> outcome) {
        *created = *outcome.value ? std::optional(**outcome.value) : std::nullopt;
      });
  main.drain();
  model->resetSession();
  // Read after the reset, so anything the reset itself does to the counter is left out of the
  // comparison.
  const std::uint64_t openings = model->started().roomOpenings;
  // The core's answer comes after the session has ended. The room id is dropped, and the room is
  // not opened in whatever session comes next.
  core->createGate.waiting.front().resolve("new-room");
  core->createGate.waiting.clear();
  main.drain();
  EXPECT_EQ(*created, std::nullopt);
  EXPECT_FALSE(model->busy());
  EXPECT_EQ(model->started().roomOpenings, openings);
}

// The failure of an outcome, its value set aside.
async::Task<Done> failureOnly(async::Task<Outcome<std::string>> task) {
  Outcome<std::string> answer = co_await std::move(task);
  if (answer) co_return Done{};
  co_return std::unexpected(std::move(answer.error()));
}

// What a screen that shows a failure next to its control receives from the feature object; the
// banner stays as it was.
TEST_F(ModelSendingTest, AFeatureFailureReachesItsCallerTypedAndLeavesTheBannerAlone) {
  struct Case {
    const char* name;
    // Sets up the fake core, or the model, to fail in one particular way before the operation is
    // started.
    std::function<void(RoomWorkCore&, AppModel&)> arrange;
    std::function<async::Task<Done>(Sending&)> operation;
    Failure::Kind kind;
    std::string message;
  };
  const auto sendText = [](Sending& sending) { return sending.send("r1", payloadOf("message")); };
  const auto sendPhoto = [](Sending& sending) {
    return sending.sendPhotos("r1", {{'a'}}, std::nullopt, std::nullopt);
  };
  const auto createGroup = [](Sending& sending) {
    return failureOnly(sending.createRoom(RoomType::group, {"bob"}, std::string("Ops"), std::nullopt));
  };
  // The kind tells the caller what went wrong: an answer from the core that says no is refused,
  // HTTP status 0 is transport, a fileId that is a number where text is expected is decoding, and
  // a missing session is cancelled.
  const Case cases[] = {
      {"queue refused", [](RoomWorkCore& c, AppModel&) { c.queueRefusal = "invalid message"; }, sendText,
       Failure::Kind::refused, "This message can't be sent: it is too long, or holds something that can't be sent."},
      {"upload refused", [](RoomWorkCore& c, AppModel&) { c.failingUpload = 1; }, sendPhoto, Failure::Kind::refused,
       "The file couldn't be uploaded. Try again."},
      {"upload unanswered",
       [](RoomWorkCore& c, AppModel&) {
         c.uploadFailure = std::make_exception_ptr(bridge::NativeError::http(0, "The service can't be reached."));
       },
       sendPhoto, Failure::Kind::transport, "The service can't be reached."},
      {"upload answer unreadable", [](RoomWorkCore& c, AppModel&) { c.uploadAnswer = R"({"fileId":7})"; }, sendPhoto,
       Failure::Kind::decoding, ""},
      {"room creation refused", [](RoomWorkCore& c, AppModel&) { c.createRefusal = "not allowed"; }, createGroup,
       Failure::Kind::refused, "not allowed"},
      // Last: the model stays signed out.
      {"no session", [](RoomWorkCore&, AppModel& m) { m.resetSession(); }, sendText, Failure::Kind::cancelled, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one core, so what an earlier case arranged is taken back first. The upload
    // count goes to zero as well, because failingUpload names an upload by its number.
    core->queueRefusal.reset();
    core->failingUpload = 0;
    core->uploads = 0;
    core->uploadFailure = nullptr;
    core->uploadAnswer.reset();
    core->createRefusal.reset();
    c.arrange(*core, *model);
    const Done answer = value(c.operation(model->sending())).value();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, c.kind);
    // The decoder's own words, whatever they are; the others are the core's sentence.
    if (c.kind == Failure::Kind::decoding) {
      EXPECT_FALSE(answer.error().message.empty());
    } else {
      EXPECT_EQ(answer.error().message, c.message);
    }
    // The failure goes to the caller alone. Setting the model's error too would report it a second
    // time, in the banner.
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(model->busy());
  }
}

TEST_F(ModelSendingTest, ARoomCreationEndedWithItsSessionAnswersACancellation) {
  core->createGate.closed = true;
  // The outer optional stays empty until the callback runs, which keeps "not answered yet" apart
  // from "answered with a failure".
  auto answer = std::make_shared<std::optional<Outcome<std::string>>>();
  async::start<Outcome<std::string>>(
      main, model->sending().createRoom(RoomType::dm, {"bob"}, std::nullopt, std::nullopt),
      [answer](async::detail::Outcome<Outcome<std::string>> outcome) { *answer = std::move(*outcome.value); });
  main.drain();
  EXPECT_TRUE(model->busy());
  model->resetSession();
  core->createGate.waiting.front().resolve("new-room");
  core->createGate.waiting.clear();
  main.drain();
  ASSERT_TRUE(*answer);
  ASSERT_FALSE(answer->value().has_value());
  // The core did make the room, but its session is gone, so the caller gets a cancellation and not
  // the id.
  EXPECT_EQ(answer->value().error().kind, Failure::Kind::cancelled);
  EXPECT_FALSE(model->busy());
  EXPECT_FALSE(model->error());
}

}  // namespace
}  // namespace corvane::app::model::testing
