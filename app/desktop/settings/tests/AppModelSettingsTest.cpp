// The settings pages' view of the real application model: what it reads, its change signal, the
// clock it is given and the error it reports.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/settings/AppModelSettings.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

class AppModelSettingsTest : public model::testing::ModelFixture {};

TEST_F(AppModelSettingsTest, ReadsThePreferencesSaysTheirChangesAndReportsErrors) {
  model::AppModel& appModel = makeModel();
  const model::Instant fixed = std::chrono::sys_days{std::chrono::June / 5 / 2025};
  AppModelSettings settings(appModel, std::make_shared<AppModelFacts>(appModel), [fixed] { return fixed; });
  QSignalSpy heard(&settings, &SettingsScreenModel::changed);

  model::UserPrefs prefs;
  prefs.folders = {{"f1", "Work"}};
  model::testing::seed(appModel).account().prefs.set(prefs);
  EXPECT_EQ(settings.prefs().folders, prefs.folders);
  ASSERT_GE(heard.size(), 1);
  EXPECT_EQ(heard.back().at(0).value<model::AppField>(), model::AppField::prefs);

  EXPECT_EQ(settings.now(), fixed);
  EXPECT_EQ(settings.thisDeviceId(), std::nullopt);  // no session
  settings.reportError("Your settings could not be saved.");
  EXPECT_EQ(appModel.error(), std::optional<std::string>("Your settings could not be saved."));
}

}  // namespace
}  // namespace corvane::app::desktop
