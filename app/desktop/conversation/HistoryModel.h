#pragma once
// What the message list and its rows read of the application model and ask of it, and everything
// else a list is built with: the components' loads, the reply channel, the clock, the zone and the
// locale. The application answers it from AppModel (AppModelHistory); tests from a fake.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include "app/async/Task.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/components/SignedInFacts.h"
#include "app/look/Color.h"
#include "app/look/DateFormats.h"
#include "app/model/Failure.h"
#include "app/model/values/Line.h"
#include "app/model/values/Payload.h"

namespace corvane::app::desktop {

class ReplyChannel;

class HistoryModel {
 public:
  virtual ~HistoryModel() = default;

  // The signed-in facts every area shares: the user, names, room titles, presence.
  virtual const SignedInFacts& facts() const = 0;
  virtual std::string modelLabel(const std::string& modelId) const = 0;
  virtual bool isFlagged(const std::string& room, const std::string& msgId) const = 0;
  virtual bool isMemberHandle(const std::string& handle, const std::string& room) const = 0;
  // The loaded line with this msgId; none when this device has not loaded it.
  virtual std::optional<model::Line> line(const std::string& room, const std::string& msgId) const = 0;

  // Actions. Those that answer leave their failure to the row that asked, which shows it with
  // showFailure.
  virtual async::Task<model::Done> send(const std::string& room, model::Payload payload) = 0;
  virtual void discardQueued(const std::string& room, const model::Line& line) = 0;
  // "Try again" on a line not sent: the queued messages are sent now.
  virtual void retryQueued() = 0;
  virtual async::Task<model::Done> setFlag(const std::string& room, const std::string& msgId, bool on) = 0;
  // Shows the failure in the window's error banner, unless it is a cancellation.
  virtual void showFailure(const model::Failure& failure) = 0;
};

struct MessageListContext {
  std::shared_ptr<HistoryModel> model = {};
  ComponentContext components;      // avatars, GIFs and thumbnails
  ReplyChannel* replies = nullptr;  // "Reply" and "Edit" post here
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  QTimeZone zone = QTimeZone::systemTimeZone();
  QLocale locale = {};
  // The date formats of the day dividers, shared by the list's rows and kept between them.
  std::shared_ptr<look::DateFormats> dates = std::make_shared<look::DateFormats>();
  // Whether a jump and the newest button's scroll move on screen (false: at once).
  bool animated = true;
};

}  // namespace corvane::app::desktop
