#pragma once

// The history's model for the widget benchmarks: the lines come from the benchmark itself, so every
// lookup answers at once and nothing is sent. The user is "me"; Ann and Bob are named.
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/components/tests/FakeSignedInFacts.h"
#include "app/desktop/conversation/HistoryModel.h"

namespace corvane::bench {

class BenchHistoryModel final : public app::desktop::HistoryModel {
 public:
  BenchHistoryModel() {
    people_.me = "me";
    people_.names = {{"ann", "Ann"}, {"bob", "Bob"}};
  }
  const app::desktop::SignedInFacts& facts() const override { return people_; }
  std::string modelLabel(const std::string& modelId) const override { return modelId; }
  bool isFlagged(const std::string&, const std::string&) const override { return false; }
  bool isMemberHandle(const std::string&, const std::string&) const override { return false; }
  std::optional<app::model::Line> line(const std::string&, const std::string&) const override { return std::nullopt; }
  app::async::Task<app::model::Done> send(const std::string&, app::model::Payload) override {
    co_return app::model::Done{};
  }
  void discardQueued(const std::string&, const app::model::Line&) override {}
  void retryQueued() override {}
  app::async::Task<app::model::Done> setFlag(const std::string&, const std::string&, bool) override {
    co_return app::model::Done{};
  }
  void showFailure(const app::model::Failure&) override {}

 private:
  app::desktop::testing::FakeSignedInFacts people_;
};

}  // namespace corvane::bench
