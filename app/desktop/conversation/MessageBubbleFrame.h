#pragma once
// A message bubble's background and border, drawn under the bubble layout's children.
#include <QWidget>

#include "app/desktop/conversation/MessageRowSpec.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class MessageBubbleFrame final : public QWidget {
 public:
  MessageBubbleFrame(const MessageRowSpec& spec, const look::CurrentAppearance& appearance, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MessageRowSpec spec_;
  const look::CurrentAppearance& appearance_;
};

}  // namespace corvane::app::desktop
