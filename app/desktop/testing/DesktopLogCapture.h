#pragma once
// The lines the desktop logs in "corvane.desktop" while it lives, for tests that check a failure
// a screen caught is logged once and a cancellation not at all. Other categories are caught and
// dropped meanwhile. One at a time per process.
#include <string>
#include <vector>

#include "app/kit/http/tests/LogCapture.h"

namespace corvane::app::desktop::testing {

class DesktopLogCapture {
 public:
  std::vector<std::string> lines() const {
    std::vector<std::string> desktop;
    for (const auto& line : capture_.taken()) {
      if (line.category == "corvane.desktop") desktop.push_back(line.text);
    }
    return desktop;
  }

 private:
  kit::testing::LogCapture capture_;
};

}  // namespace corvane::app::desktop::testing
