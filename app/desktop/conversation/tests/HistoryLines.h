#pragma once
// The history's test fixtures: loaded text messages, a history model over a few named people, and
// a row model of lines that a test sets as a whole.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>

#include "app/desktop/conversation/HistoryModel.h"
#include "app/desktop/conversation/HistoryRoles.h"
#include "app/desktop/conversation/LineDecoration.h"

#include "app/model/values/IsoDate.h"
#include "app/model/values/Line.h"
#include "app/model/values/Payload.h"

namespace corvane::app::desktop::testing {

// Ann, Bob, the user ("me") and the assistant; message "m4" is flagged, "@ann" is a member. Lines
// are what a test puts in `loaded`; sends go nowhere.
class FixtureHistoryModel final : public HistoryModel {
 public:
  std::map<std::string, model::Line> loaded;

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
  async::Task<model::Done> send(const std::string&, model::Payload) override { co_return model::Done{}; }
  void discardQueued(const std::string&, const model::Line&) override {}
  void retryQueued() override { ++retries; }
  int retries = 0;
  async::Task<model::Done> setFlag(const std::string&, const std::string&, bool) override { co_return model::Done{}; }
  void showFailure(const model::Failure&) override {}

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

// Rows of lines a test sets as a whole. A new set that keeps the old lines as one run, with lines
// added before or after it (a page of older lines, newer lines) or taken from its ends, is said as
// inserted or removed rows, as a room's rows say a merge; any other set resets the model. Reply
// counts come from `setReplies`; older history is "fetched" by counting.
class FixtureHistoryRows final : public QAbstractListModel {
 public:
  bool more = false;
  int fetches = 0;

  void setLines(std::vector<model::Line> next) {
    const auto ids = [](const std::vector<model::Line>& lines) {
      std::vector<std::string> out;
      for (const model::Line& line : lines) out.push_back(rowIdentity(line));
      return out;
    };
    const std::vector<std::string> before = ids(lines_);
    const std::vector<std::string> after = ids(next);
    const auto within = [](const std::vector<std::string>& run, const std::vector<std::string>& all) -> std::optional<std::size_t> {
      if (run.empty() || run.size() > all.size()) return std::nullopt;
      for (std::size_t at = 0; at + run.size() <= all.size(); ++at) {
        if (std::equal(run.begin(), run.end(), all.begin() + static_cast<std::ptrdiff_t>(at))) return at;
      }
      return std::nullopt;
    };
    if (const std::optional<std::size_t> at = within(before, after)) {
      const std::size_t above = *at;
      const std::size_t below = after.size() - above - before.size();
      // The kept lines take their new content first, then the new ones come in.
      lines_.assign(next.begin() + static_cast<std::ptrdiff_t>(above),
                    next.begin() + static_cast<std::ptrdiff_t>(above + before.size()));
      if (!lines_.empty()) emit dataChanged(index(0), index(static_cast<int>(lines_.size()) - 1));
      if (above > 0) {
        beginInsertRows(QModelIndex(), 0, static_cast<int>(above) - 1);
        lines_.insert(lines_.begin(), next.begin(), next.begin() + static_cast<std::ptrdiff_t>(above));
        endInsertRows();
      }
      if (below > 0) {
        const int first = static_cast<int>(lines_.size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(below) - 1);
        lines_.insert(lines_.end(), next.end() - static_cast<std::ptrdiff_t>(below), next.end());
        endInsertRows();
      }
      return;
    }
    if (const std::optional<std::size_t> at = within(after, before)) {
      const std::size_t above = *at;
      const std::size_t below = before.size() - above - after.size();
      if (below > 0) {
        beginRemoveRows(QModelIndex(), static_cast<int>(lines_.size() - below), static_cast<int>(lines_.size()) - 1);
        lines_.erase(lines_.end() - static_cast<std::ptrdiff_t>(below), lines_.end());
        endRemoveRows();
      }
      if (above > 0) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(above) - 1);
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(above));
        endRemoveRows();
      }
      return;
    }
    beginResetModel();
    lines_ = std::move(next);
    endResetModel();
  }
  // The loaded replies of the thread `root` roots: its row changes.
  void setReplies(const std::string& root, std::vector<model::Line> replies) {
    replies_[root] = std::move(replies);
    for (std::size_t row = 0; row < lines_.size(); ++row) {
      if (lines_[row].msgId == root) emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
    }
  }
  const std::vector<model::Line>& lines() const { return lines_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const model::Line& line = lines_[static_cast<std::size_t>(index.row())];
    const auto replies = replies_.find(line.msgId);
    switch (role) {
      case Qt::DisplayRole:
      case IdentityRole: return QString::fromStdString(rowIdentity(line));
      case LineRole: return QVariant::fromValue(&line);
      case ReplyCountRole:
        return static_cast<qulonglong>(replies == replies_.end() ? 0 : replies->second.size());
      case LastReplyAtRole:
        if (replies == replies_.end() || replies->second.empty()) return {};
        return static_cast<qlonglong>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          replies->second.back().at.time_since_epoch())
                                          .count());
      default: return {};
    }
  }
  bool canFetchMore(const QModelIndex& parent) const override { return !parent.isValid() && more; }
  void fetchMore(const QModelIndex&) override { ++fetches; }

 private:
  std::vector<model::Line> lines_;
  std::map<std::string, std::vector<model::Line>> replies_;
};

}  // namespace corvane::app::desktop::testing
