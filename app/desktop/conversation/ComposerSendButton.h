#pragma once
// The composer's round send button: filled while sending is allowed (red when urgent), else a
// quiet fill.
#include <string>
#include <string_view>

#include <QToolButton>

#include "app/look/Color.h"

namespace corvane::app::desktop {

class ComposerSendButton final : public QToolButton {
 public:
  ComposerSendButton(look::Appearance appearance, QWidget* parent);
  void show(std::string_view symbol, bool urgent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  look::Appearance appearance_;
  std::string symbol_ = "arrow.up";
  bool urgent_ = false;
};

}  // namespace corvane::app::desktop
