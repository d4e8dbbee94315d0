#include "app/look/CurrentAppearance.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include <utility>

namespace corvane::app::look {

CurrentAppearance::CurrentAppearance(QObject* parent)
    : QObject(parent), current_(ofPalette(QGuiApplication::palette())) {
  // A new application palette is announced to the application object itself; widgets that are
  // hidden hear nothing, so the source listens there.
  QCoreApplication::instance()->installEventFilter(this);
}

Appearance CurrentAppearance::ofPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

bool CurrentAppearance::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ApplicationPaletteChange || watched != QCoreApplication::instance()) return false;
  const Appearance now = ofPalette(QGuiApplication::palette());
  if (now == current_) return false;
  current_ = now;
  emit changed(current_);
  return false;
}

void CurrentAppearance::follow(QObject* owner, std::function<void()> restyle) const {
  restyle();
  connect(this, &CurrentAppearance::changed, owner, [restyle = std::move(restyle)] { restyle(); });
}

}  // namespace corvane::app::look
