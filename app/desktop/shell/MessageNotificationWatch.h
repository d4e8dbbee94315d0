#pragma once
// Notifications of other people's new messages, posted by the running application (there is no
// push on Linux): it follows the lines inserted into the model's room histories and tells of the
// newest new message of a room as the notification rules allow. It reads only the room and the
// lines a change names.
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/desktop/shell/MessageNotifications.h"
#include "app/desktop/shell/ShellScreenModel.h"

namespace corvane::app::desktop {

// The newest readable message of `log` after `seenSeq` that someone else sent; none when there is
// none (the user's own, pending, deleted and non-message lines are passed over). Only lines from
// `fromSeq` on are read, newest first; `read`, when given, counts the lines read.
std::optional<model::Line> newestIncomingLine(const model::RoomLog& log, std::uint64_t seenSeq,
                                              const std::string& myUserId, std::uint64_t fromSeq = 0,
                                              std::size_t* read = nullptr);

class MessageNotificationWatch : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<void(const DesktopNotification&)> post;
    std::function<bool()> windowActive;
    std::function<model::Instant()> now;  // none: the system clock
  };
  // The model must outlive the watch. A room seen for the first time (its history loading) tells
  // of nothing; a new session starts over.
  MessageNotificationWatch(ShellScreenModel& model, Hooks hooks, QObject* parent = nullptr);

  // How many lines the watch has read, for the tests and the benchmark of its cost.
  std::size_t linesRead() const { return linesRead_; }

 private:
  void linesInserted(const std::string& roomId, model::SeqRange range);
  void tell(const std::string& roomId, const model::Line& line, const std::string& me);

  ShellScreenModel& model_;
  Hooks hooks_;
  // The model's session scope the seen seqs belong to: a new scope means a new session.
  std::weak_ptr<const model::SessionScope> scope_;
  std::unordered_map<std::string, std::uint64_t> seen_;
  std::size_t linesRead_ = 0;
};

}  // namespace corvane::app::desktop
