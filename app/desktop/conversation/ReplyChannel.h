#pragma once
// "corvane.chat.replyTo": the one object that message rows post reply and edit requests to and that
// every composer on screen listens to; each composer decides whether a request is its own.
#include <QObject>

#include "app/desktop/conversation/MessageActions.h"

namespace corvane::app::desktop {

class ReplyChannel final : public QObject {
  Q_OBJECT

 public:
  explicit ReplyChannel(QObject* parent = nullptr) : QObject(parent) {}

  void post(const corvane::app::desktop::ReplyRequest& request) { emit replyTo(request); }

 signals:
  void replyTo(const corvane::app::desktop::ReplyRequest& request);
};

}  // namespace corvane::app::desktop
