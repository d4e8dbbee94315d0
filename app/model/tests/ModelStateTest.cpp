// The model's tracked fields, its event sink and its value types.
#include <thread>

#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

using ModelStateTest = ModelFixture;

// Checks when the model tells its observers about a change and what its event sink does across
// threads and after the model is gone. Fields are set through the seed and the notifications
// counted per field, while events go through the sink and take effect once the main queue is
// drained. The remaining tests pin the values a new model starts with, how a stored audience is
// read and what makes two security alerts the same.
RoomSummary summaryOf(const std::string& room, std::uint64_t lastSeq) {
  return RoomSummary{room, RoomType::group, "full", "active", std::nullopt, 1, lastSeq, std::nullopt, std::nullopt};
}

bridge::ChatEvent statusEvent(bool connected) { return bridge::ChatEvent{bridge::ChatEvent::Status{connected}}; }

TEST_F(ModelStateTest, EqualAssignmentsAreStoredSilentlyAndChangesNotifyOnce) {
  AppModel& appModel = makeModel();
  const std::vector<RoomSummary> rooms{summaryOf("r1", 4), summaryOf("r2", 9)};
  seed(appModel).directory().rooms.set(rooms);
  EXPECT_EQ(countOf(AppField::rooms), 1u);
  seed(appModel).directory().rooms.set(rooms);
  EXPECT_EQ(countOf(AppField::rooms), 1u) << "an equal room list notifies nobody";
  // The comparison goes down to single fields: same rooms, same order, one number different in the
  // second summary, and the count rises from 1 to 2.
  auto changedOne = rooms;
  changedOne[1].readSeq = 9;
  seed(appModel).directory().rooms.set(changedOne);
  EXPECT_EQ(countOf(AppField::rooms), 2u) << "one field of one summary changed";

  seed(appModel).notices().error.set(std::nullopt);
  EXPECT_EQ(countOf(AppField::error), 0u) << "nil over nil";
  seed(appModel).notices().error.set("It failed.");
  seed(appModel).notices().error.set("It failed.");
  EXPECT_EQ(countOf(AppField::error), 1u) << "the sentence already shown";

  seed(appModel).histories().logs.set({});
  // Both assignments are of an empty map, yet the count reaches 2. Code that observes logs can't
  // take a notification as proof of a difference.
  seed(appModel).histories().logs.set({});
  EXPECT_EQ(countOf(AppField::logs), 2u) << "logs have no equality: every assignment notifies";

  // The edit does nothing at all and still counts as one change, so a caller should skip edit()
  // when it has nothing to alter.
  seed(appModel).pendingOutbox().outbox.edit([](PendingOutbox::Lines&) {});
  EXPECT_EQ(countOf(AppField::outbox), 1u) << "an in-place change notifies without comparing";
  EXPECT_EQ(appModel.rooms(), changedOne);
}

TEST_F(ModelStateTest, EventsReachTheModelOnlyWhileItExists) {
  makeModel();
  // The test shares ownership of the sink, so it stays usable after the model is destroyed, as it
  // would for a session that still holds it.
  const std::shared_ptr<EventSink> sink = model->sink();
  sink->event(statusEvent(true));
  main.drain();
  EXPECT_TRUE(model->connected());

  // Posted while the model exists, handled after it went; and posted after it went.
  sink->event(statusEvent(false));
  // The false event is already queued here. Whether the model still exists must therefore be
  // checked when the event is handled, not when it is posted.
  model.reset();
  EXPECT_NO_FATAL_FAILURE(main.drain());
  sink->event(statusEvent(true));
  EXPECT_NO_FATAL_FAILURE(main.drain());
}

TEST_F(ModelStateTest, EventsFromAWorkerThreadKeepTheirOrder) {
  AppModel& appModel = makeModel();
  const std::shared_ptr<EventSink> sink = appModel.sink();
  // Odd on purpose for the last check: i runs from 0 to 300, so the first and the last event both
  // say true. Starting from false, that makes 301 changes; two equal values in a row would lower
  // the count.
  constexpr int kEvents = 301;
  std::thread worker([sink] {
    for (int i = 0; i < kEvents; ++i) sink->event(statusEvent(i % 2 == 0));
  });
  // Joined before the drain, so that all events are in the queue when the main side starts to
  // handle them.
  worker.join();
  main.drain();
  // Alternating values: every event is a change only when they are handled in order.
  EXPECT_EQ(countOf(AppField::connected), static_cast<std::size_t>(kEvents));
  EXPECT_TRUE(appModel.connected());
}

TEST_F(ModelStateTest, TheStoredAudienceIsStaffOnlyForExactlyStaff) {
  struct Case {
    std::optional<std::string> stored;
    Audience expected;
  };
  const Case cases[] = {
      {std::nullopt, Audience::customer}, {"staff", Audience::staff}, {"Staff", Audience::customer},
      {"customer", Audience::customer},   {"", Audience::customer},
  };
  // The order of the cases matters: the stored value carries over from round to round, so the case
  // with nothing stored has to come first.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].stored) storeFixture.defaults->setAudience(*cases[i].stored);
    AppModel created(services());
    EXPECT_EQ(created.audience(), cases[i].expected) << "case " << i;
    EXPECT_EQ(signIns.back()->audience, cases[i].expected) << "case " << i;
    EXPECT_EQ(created.phase(), AppModel::Phase::starting);
    EXPECT_TRUE(http->requests.empty()) << "creating the model sends nothing";
  }
  // The parser reports an unknown word as none; falling back to customer is the model's own step,
  // as the "Staff" case above shows.
  EXPECT_EQ(audienceFromRaw("staff"), Audience::staff);
  EXPECT_EQ(audienceFromRaw("Staff"), std::nullopt);
  EXPECT_EQ(rawValue(Audience::customer), "customer");
}

TEST_F(ModelStateTest, CreationValues) {
  AppModel& appModel = makeModel();
  EXPECT_EQ(appModel.myStatus(), "auto");
  EXPECT_EQ(appModel.keys(), bridge::KeysNeed::ready);
  EXPECT_EQ(appModel.prefs().notify.level, "all");
  EXPECT_TRUE(appModel.prefs().notify.preview);
  EXPECT_FALSE(appModel.connected());
  EXPECT_FALSE(appModel.session());
  EXPECT_FALSE(appModel.owner());
  // The starting values are not announced: observers hear of later changes only.
  EXPECT_TRUE(changes.empty());
}

TEST(SecurityAlertIdentity, IsKindDeviceAndAtWithoutTheRequest) {
  // Missing parts stay as empty text between the colons, hence the two at the end: kind, no
  // device, no time.
  EXPECT_EQ((SecurityAlert{"recovery-key-used", std::nullopt, "req-1", std::nullopt}.identity()),
            "recovery-key-used::");
  const SecurityAlert full{"admin-recovery-pending", "dev-2", "req-1", "2024-01-01T00:00:00Z"};
  EXPECT_EQ(full.identity(), "admin-recovery-pending:dev-2:2024-01-01T00:00:00Z");
  SecurityAlert otherRequest = full;
  otherRequest.request = "req-2";
  EXPECT_EQ(otherRequest.identity(), full.identity());
  // Equality does include the request, so two alerts can differ and still share one identity.
  EXPECT_NE(otherRequest, full);
}

}  // namespace
}  // namespace corvane::app::model::testing
