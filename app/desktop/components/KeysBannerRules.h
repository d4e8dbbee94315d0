#pragma once
// What the keys banner says for each state of this device's keys.
#include <string_view>

#include "app/bridge/SessionRecords.h"

namespace corvane::app::desktop {

struct KeysBannerContent {
  std::string_view title;   // empty for `ready`
  std::string_view detail;  // empty for `ready`
  std::string_view symbol;
};

KeysBannerContent keysBannerContent(bridge::KeysNeed keys);

}  // namespace corvane::app::desktop
