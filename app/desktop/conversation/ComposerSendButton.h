#pragma once
// The composer's round send button: filled while sending is allowed (red when urgent), else a
// quiet fill.
#include <string>
#include <string_view>

#include <QToolButton>

#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/SymbolPixmaps.h"

namespace corvane::app::desktop {

class ComposerSendButton final : public QToolButton {
 public:
  ComposerSendButton(const look::CurrentAppearance& appearance, QWidget* parent);
  void show(std::string_view symbol, bool urgent);
  // How many symbol pixmaps were drawn since it was made.
  std::size_t symbolsDrawn() const { return symbols_.drawn(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const look::CurrentAppearance& appearance_;
  std::string symbol_ = "arrow.up";
  bool urgent_ = false;
  // The few symbols and tints it shows, drawn once each rather than at every paint.
  look::SymbolPixmaps symbols_{8};
};

}  // namespace corvane::app::desktop
