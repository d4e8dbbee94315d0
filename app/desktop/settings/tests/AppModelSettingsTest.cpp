// The settings pages' view of the real application model: what it reads, its change signal, the
// clock it is given, and the failures it shows or answers.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/settings/AppModelSettings.h"
#include "app/desktop/settings/SettingsHomeRules.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

// Runs the settings adapter over a real application model that has no session. Preferences are
// seeded into the model and read back through the adapter, whose change signal names the field
// that moved. Changes that need a session must come back as failures for the page to show; the
// model's error banner is set only when showFailure is called with something other than a
// cancellation.
class AppModelSettingsTest : public model::testing::ModelFixture {};

TEST_F(AppModelSettingsTest, ReadsThePreferencesSaysTheirChangesAndReportsErrors) {
  model::AppModel& appModel = makeModel();
  // A fixed clock lets now() be compared exactly instead of within a margin.
  const model::Instant fixed = std::chrono::sys_days{std::chrono::June / 5 / 2025};
  AppModelSettings settings(appModel, std::make_shared<AppModelFacts>(appModel), [fixed] { return fixed; });
  QSignalSpy heard(&settings, &SettingsScreenModel::changed);

  model::UserPrefs prefs;
  prefs.folders = {{"f1", "Work"}};
  model::testing::seed(appModel).account().prefs.set(prefs);
  EXPECT_EQ(settings.prefs().folders, prefs.folders);
  // At least one signal, since seeding may announce more than one change; only the last one's
  // field is checked.
  ASSERT_GE(heard.size(), 1);
  EXPECT_EQ(heard.back().at(0).value<model::AppField>(), model::AppField::prefs);

  EXPECT_EQ(settings.now(), fixed);
  EXPECT_EQ(settings.thisDeviceId(), std::nullopt);  // no session
  settings.showFailure(model::Failure::cancelled());
  // A cancelled action is no error to the user, so the banner stays empty.
  EXPECT_FALSE(appModel.error());
  settings.showFailure(model::Failure{model::Failure::Kind::refused, "Your settings could not be saved.", 500, {}});
  EXPECT_EQ(appModel.error(), std::optional<std::string>("Your settings could not be saved."));
}

TEST_F(AppModelSettingsTest, WithoutASessionEveryChangeAnswersItsFailureForThePage) {
  model::AppModel& appModel = makeModel();
  AppModelSettings settings(appModel, std::make_shared<AppModelFacts>(appModel), {});

  // Each answers its failure with its sentence and leaves the banner to the page.
  const auto notify = outcomeOf(settings.setNotify("mentions", std::nullopt));
  ASSERT_TRUE(notify.value);
  // There are two layers: the outer value says that the call ended with an answer, the inner one
  // is that answer, here a failure.
  ASSERT_FALSE(*notify.value);
  EXPECT_EQ(notify.value->error().message, "Your settings could not be saved.");
  const auto folder = outcomeOf(settings.createFolder("Work"));
  ASSERT_TRUE(folder.value);
  ASSERT_FALSE(*folder.value);
  EXPECT_EQ(folder.value->error().kind, model::Failure::Kind::notOpen);
  const model::Done status = settings.setMyStatus("away");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, model::Failure::Kind::transport);
  EXPECT_EQ(status.error().message, kNotConnected);
  // The refused "away" leaves no trace: the status still reads "auto".
  EXPECT_EQ(settings.myStatus(), "auto");
  EXPECT_FALSE(appModel.error());
}

}  // namespace
}  // namespace corvane::app::desktop
