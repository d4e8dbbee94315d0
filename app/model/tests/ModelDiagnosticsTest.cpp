// The version text and the diagnostics report, as golden texts.
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

const kit::ClientIdentity::Bundle kDiagnosticsBundle{"com.corvane.chat", "1.2", "34"};

class ModelDiagnosticsTest : public ModelFixture {
 protected:
  // The message id follows from the sequence number, so 1 gives m1 and messages in one room stay
  // distinct. The payload decides whether the log shows a line or takes a name from it.
  static bridge::ChatMessage diagnosticsMessage(const std::string& room, std::uint64_t seq, const char* payload) {
    return bridge::ChatMessage{room,   seq, 1, "dev-x", "bob", "m" + std::to_string(seq), "2024-01-01T00:00:00.000Z",
                               payload};
  }
};

TEST_F(ModelDiagnosticsTest, TheVersionTextNamesAMissingPartWithAQuestionMark) {
  struct Case {
    std::optional<std::string> shortVersion;
    std::optional<std::string> version;
    const char* text;
  };
  // Each part is replaced on its own, so the other part is still printed when one is missing.
  const Case cases[] = {
      {"1.2", "34", "1.2 (34)"},
      {"1.2", std::nullopt, "1.2 (?)"},
      {std::nullopt, "34", "? (34)"},
      {std::nullopt, std::nullopt, "? (?)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppModel::appVersionText(kit::ClientIdentity::Bundle{"id", c.shortVersion, c.version}), c.text) << c.text;
  }
}

TEST_F(ModelDiagnosticsTest, SignedOutTheHeaderEndsInAnEmptyLine) {
  makeModel();
  ASSERT_TRUE(run(model->start()));
  ASSERT_EQ(model->phase(), AppModel::Phase::signedOut);
  // Each store event would add a line to the report, so the fixed text below holds only while
  // there are none.
  ASSERT_TRUE(storeFixture.defaults->storeEvents().empty());
  // The header is closed by an empty line. With no rooms after it, the report ends in the single
  // newline after "rooms 0".
  EXPECT_EQ(model->diagnosticsText(kDiagnosticsBundle),
            "Corvane Chat diagnostics\n"
            "app 1.2 (34)\n"
            "device -\n"
            "connected false\n"
            "keys ready\n"
            "rooms 0\n");
}

TEST_F(ModelDiagnosticsTest, OneLinePerRoomSortedByRoomId) {
  openReady();
  ModelSeed parts = seed(*model);
  parts.presenceBoard().connected.set(true);
  parts.account().keys.set(bridge::KeysNeed::recoveryKey);
  // Stored as z, a, m so that the expected order a, m, z can only come from sorting. Room a has no
  // read position and room m has 0; both print as read 0.
  parts.directory().rooms.set({
      RoomSummary{"z", RoomType::channel, "full", "active", "owner", 3, 12, 12, std::uint64_t{11}},
      RoomSummary{"a", RoomType::group, "full", "active", std::nullopt, 2, 9, std::nullopt, std::nullopt},
      RoomSummary{"m", RoomType::dm, "none", "frozen", std::nullopt, 1, 0, std::nullopt, std::uint64_t{0}},
  });
  // Room a gets a failed load with an error and room z a finished one. Room m gets no record,
  // which prints as load none with zero counts.
  RoomLoad failed;
  failed.status = RoomLoad::Status::failed;
  failed.after = 4;
  failed.loaded = 3;
  failed.attempts = 2;
  failed.lastError = "The service is busy.";
  RoomLoad done;
  done.status = RoomLoad::Status::done;
  done.after = 12;
  done.loaded = 12;
  done.unreadable = 1;
  seed(*model).histories().loads.set({{"a", failed}, {"z", done}});
  const auto at = std::chrono::time_point_cast<Instant::duration>(storeFixture.clock->now());
  // The room-state message names room z but is not a shown line, so two messages give shown 1 and
  // named true. Room m has two plain messages and gives shown 2 and named false.
  const bridge::ChatMessage zBatch[] = {diagnosticsMessage("z", 1, R"({"kind":"room-state","name":"Ops"})"),
                                        diagnosticsMessage("z", 2, R"({"kind":"message","text":"hi"})")};
  const bridge::ChatMessage mBatch[] = {diagnosticsMessage("m", 1, R"({"kind":"message","text":"a"})"),
                                        diagnosticsMessage("m", 2, R"({"kind":"message","text":"b"})")};
  seed(*model).histories().logs.edit([&](std::map<std::string, RoomLog>& logs) {
    logs["z"].mergeMessages(zBatch, at);
    logs["m"].mergeMessages(mBatch, at);
  });

  std::string expected =
      "Corvane Chat diagnostics\n"
      "app 1.2 (34)\n"
      "device dev-1\n"
      "connected true\n"
      "keys recoveryKey\n"
      "rooms 3\n";
  // Read from the store instead of written out, so the test does not depend on the number or
  // wording of its events. They stand between the rooms count and the empty line.
  const std::vector<std::string> events = storeFixture.defaults->storeEvents();
  ASSERT_FALSE(events.empty()) << "opening the device store noted itself";
  for (const std::string& event : events) expected += "store: " + event + "\n";
  expected += "\n";
  // The bytes C2 B7 are the middle dot in UTF-8. The error part appears only for room a, whose
  // load has one, and no newline follows the last room.
  expected +=
      "room a \xC2\xB7 type group \xC2\xB7 history full \xC2\xB7 state active \xC2\xB7 epoch 2 \xC2\xB7 server 9 "
      "\xC2\xB7 read 0 \xC2\xB7 load failed \xC2\xB7 after 4 \xC2\xB7 loaded 3 \xC2\xB7 unreadable 0 \xC2\xB7 "
      "shown 0 \xC2\xB7 named false \xC2\xB7 tries 2 \xC2\xB7 error The service is busy.\n"
      "room m \xC2\xB7 type dm \xC2\xB7 history none \xC2\xB7 state frozen \xC2\xB7 epoch 1 \xC2\xB7 server 0 "
      "\xC2\xB7 read 0 \xC2\xB7 load none \xC2\xB7 after 0 \xC2\xB7 loaded 0 \xC2\xB7 unreadable 0 \xC2\xB7 "
      "shown 2 \xC2\xB7 named false \xC2\xB7 tries 0\n"
      "room z \xC2\xB7 type channel \xC2\xB7 history full \xC2\xB7 state active \xC2\xB7 epoch 3 \xC2\xB7 server 12 "
      "\xC2\xB7 read 11 \xC2\xB7 load done \xC2\xB7 after 12 \xC2\xB7 loaded 12 \xC2\xB7 unreadable 1 \xC2\xB7 "
      "shown 1 \xC2\xB7 named true \xC2\xB7 tries 0";
  EXPECT_EQ(model->diagnosticsText(kDiagnosticsBundle), expected);
}

}  // namespace
}  // namespace corvane::app::model::testing
