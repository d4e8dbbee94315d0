#pragma once

// The history's model for the widget benchmarks: the lines come from the benchmark itself, so every
// lookup answers at once and nothing is sent. Lines from "ann" are Ann's, all others Bob's.
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/conversation/HistoryModel.h"

namespace corvane::bench {

class BenchHistoryModel final : public app::desktop::HistoryModel {
 public:
  std::string me() const override { return "me"; }
  std::string personName(const std::string& user) const override { return user == "ann" ? "Ann" : "Bob"; }
  std::string modelLabel(const std::string& modelId) const override { return modelId; }
  bool isFlagged(const std::string&, const std::string&) const override { return false; }
  bool isMemberHandle(const std::string&, const std::string&) const override { return false; }
  std::optional<app::model::Line> line(const std::string&, const std::string&) const override { return std::nullopt; }
  void send(const std::string&, app::model::Payload) override {}
  void discardQueued(const std::string&, const app::model::Line&) override {}
  void setFlag(const std::string&, const std::string&, bool) override {}
};

}  // namespace corvane::bench
