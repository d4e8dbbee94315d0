#pragma once
// A Qt item model under QAbstractItemModelTester while in scope: every change it signals (rows
// inserted, removed, moved, data changed, a reset) is checked against what the model answers
// before and after. The tester's complaints are caught instead of stopping the process, for the
// test to expect none. Catches all logging meanwhile; one at a time per process.
#include <string>
#include <vector>

#include <QAbstractItemModelTester>

#include "app/kit/http/tests/LogCapture.h"

namespace corvane::app::desktop::testing {

class CheckedItemModel {
 public:
  explicit CheckedItemModel(QAbstractItemModel* model)
      : tester_(model, QAbstractItemModelTester::FailureReportingMode::Warning) {}

  std::vector<std::string> complaints() const {
    std::vector<std::string> found;
    for (const auto& line : capture_.taken()) {
      if (line.category == "qt.modeltest") found.push_back(line.text);
    }
    return found;
  }

 private:
  kit::testing::LogCapture capture_;  // before the tester, which checks the model as it starts
  QAbstractItemModelTester tester_;
};

}  // namespace corvane::app::desktop::testing
