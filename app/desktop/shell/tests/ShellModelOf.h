#pragma once
// The shell's view of a test fixture's model (AppModelShell over it and its own signed-in facts),
// made on first use and again whenever the fixture has made a new model.
#include <memory>

#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/shell/AppModelShell.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop::testing {

class ShellModelOf {
 public:
  explicit ShellModelOf(const std::unique_ptr<model::AppModel>& model) : model_(model) {}

  AppModelShell& operator()() {
    if (!shell_ || of_ != model_.get()) {
      shell_ = std::make_unique<AppModelShell>(*model_, std::make_shared<AppModelFacts>(*model_));
      of_ = model_.get();
    }
    return *shell_;
  }

 private:
  const std::unique_ptr<model::AppModel>& model_;
  const model::AppModel* of_ = nullptr;
  std::unique_ptr<AppModelShell> shell_;
};

}  // namespace corvane::app::desktop::testing
