#pragma once
// The settings sheet's world for widget tests: the pages' fake model, a real app lock over an
// in-memory keyring with an owner check the test answers, a manual timer for the header's notice,
// the appearance setting in memory and a keys sheet that counts its openings.
#include <memory>

#include <QLabel>

#include "app/async/ManualTimerSource.h"
#include "app/desktop/settings/SettingsView.h"
#include "app/desktop/settings/tests/FakeSettingsModel.h"
#include "app/lock/testing/LockFixture.h"

namespace corvane::app::desktop::testing {

struct SettingsSheetFixture {
  SettingsHarness harness;
  lock::testing::LockBench bench;
  std::unique_ptr<lock::ChatLock> lock = bench.make();
  async::ManualTimerSource timers;
  QString appearanceSetting;
  QStringList appearanceWrites;
  int keysOpened = 0;

  SettingsSheetFixture() {
    harness.components.facts->me = "u-ada";
    harness.components.facts->names["u-ada"] = "Ada Lovelace";
  }

  SettingsSheetSetup setup() {
    SettingsSheetSetup made{.settings = harness.context, .lock = lock.get(), .timers = timers};
    kit::AuthDeployment deployment;
    deployment.centralIssuer = "https://accounts.example/api/auth";
    deployment.apiRoot = "https://chat.example:8443/api";
    made.addresses = settingsAddresses(deployment);
    made.readAppearance = [this] { return appearanceSetting; };
    made.writeAppearance = [this](const QString& value) {
      appearanceSetting = value;
      appearanceWrites.append(value);
    };
    made.keysSheets = [this](QWidget* parent) -> QDialog* {
      ++keysOpened;
      auto* sheet = new QDialog(parent);
      sheet->setAccessibleName(QStringLiteral("Keys"));
      return sheet;
    };
    made.helpPage = [](QWidget* parent) -> QWidget* {
      auto* page = new QLabel(QStringLiteral("help home"), parent);
      page->setAccessibleName(QStringLiteral("Help and support"));
      return page;
    };
    return made;
  }
  void drain() {
    harness.drain();
    bench.main.drain();
  }
};

}  // namespace corvane::app::desktop::testing
