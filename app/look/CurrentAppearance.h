#pragma once
// The one appearance the application's windows are drawn in, and word of each change. It follows
// the application palette, which LookAppearance installs from the user's choice and the desktop's
// colour scheme; the application makes one and hands it to every screen. Widgets resolve their
// colours from it when they paint, and restyle what they keep (label palettes, style sheets with
// colours, symbols) through follow().
#include <functional>

#include <QLinearGradient>
#include <QObject>
#include <QPalette>
#include <QRectF>

#include "app/look/Color.h"

namespace corvane::app::look {

class CurrentAppearance final : public QObject {
  Q_OBJECT

 public:
  // Reads the application palette now and follows its changes. Needs the application object.
  explicit CurrentAppearance(QObject* parent = nullptr);

  Appearance appearance() const { return current_; }
  QColor resolve(const DynamicColor& color) const { return color.resolve(current_); }
  QLinearGradient resolve(const DynamicGradient& gradient, const QRectF& rect) const {
    return gradient.resolve(current_, rect);
  }

  // Runs `restyle` now and after every change while `owner` lives.
  void follow(QObject* owner, std::function<void()> restyle) const;

  // The appearance a palette is drawn in: dark when its window colour is dark.
  static Appearance ofPalette(const QPalette& palette);

 signals:
  void changed(corvane::app::look::Appearance appearance);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Appearance current_ = Appearance::light;
};

}  // namespace corvane::app::look
