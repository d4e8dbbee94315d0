#pragma once
// The history's test fixtures: loaded text messages, and a history model over a few named people.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/components/tests/FakeSignedInFacts.h"
#include "app/desktop/conversation/HistoryModel.h"

#include "app/model/values/IsoDate.h"
#include "app/model/values/Line.h"
#include "app/model/values/Payload.h"

namespace corvane::app::desktop::testing {

// Ann, Bob, the user ("me") and the assistant; message "m4" is flagged, "@ann" is a member. Lines
// and threads are what a test puts in `loaded` and `threads`; sends go nowhere.
class FixtureHistoryModel final : public HistoryModel {
 public:
  std::map<std::string, model::Line> loaded;
  std::map<std::string, std::vector<model::Line>> threads;

  FixtureHistoryModel() {
    people_.me = "me";
    people_.names = {{"ann", "Ann Lee"}, {"bob", "Bob Stone"}, {"me", "Me"}, {"bot:ai", "Assistant"}};
  }
  const SignedInFacts& facts() const override { return people_; }
  std::string modelLabel(const std::string& modelId) const override { return modelId == "m-large" ? "Large" : modelId; }
  bool isFlagged(const std::string&, const std::string& msgId) const override { return msgId == "m4"; }
  bool isMemberHandle(const std::string& handle, const std::string&) const override { return handle == "ann"; }
  std::optional<model::Line> line(const std::string&, const std::string& msgId) const override {
    const auto found = loaded.find(msgId);
    return found == loaded.end() ? std::nullopt : std::optional<model::Line>(found->second);
  }
  std::vector<model::Line> threadLines(const std::string&, const std::string& root) const override {
    const auto found = threads.find(root);
    return found == threads.end() ? std::vector<model::Line>{} : found->second;
  }
  void send(const std::string&, model::Payload) override {}
  void discardQueued(const std::string&, const model::Line&) override {}
  void setFlag(const std::string&, const std::string&, bool) override {}

 private:
  FakeSignedInFacts people_;
};

// A loaded text message: line `seq`, msgId "m<seq>", from `user` at `at`.
inline model::Line historyTextLine(std::uint64_t seq, std::string user, std::optional<std::string> text,
                                   model::Instant at) {
  model::Line line;
  line.seq = seq;
  line.msgId = "m" + std::to_string(seq);
  line.user = std::move(user);
  line.at = at;
  model::Payload payload;
  payload.kind = model::MessageKind::message;
  payload.text = std::move(text);
  line.payload = payload;
  return line;
}

}  // namespace corvane::app::desktop::testing
