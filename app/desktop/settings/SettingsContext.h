#pragma once
// What every settings page is made with: the model, the components (avatars, the appearance), the
// zone and locale its dates and clock times are in, and the devices page's scan button.
#include <functional>
#include <memory>

#include <QLocale>
#include <QTimeZone>

#include "app/desktop/components/PictureViews.h"
#include "app/desktop/settings/SettingsScreenModel.h"

namespace corvane::app::desktop {

struct SettingsContext {
  std::shared_ptr<SettingsScreenModel> model = {};
  ComponentContext components;
  QTimeZone zone = QTimeZone::systemTimeZone();
  QLocale locale = QLocale::system();
  // The devices page offers "Scan a link code" only when the host allows it.
  bool canScan = false;
  std::function<void()> scan = {};
};

}  // namespace corvane::app::desktop
