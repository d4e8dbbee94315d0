#include "app/desktop/shell/ShellLook.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <string>

#include "app/look/SymbolImage.h"

namespace corvane::app::desktop {
namespace {

// One widget's restyling, owned by the widget; run by the watch of the view it belongs to.
class AppearanceFollower final : public QObject {
 public:
  AppearanceFollower(QWidget* widget, std::function<void()> restyle) : QObject(widget), restyle_(std::move(restyle)) {
    restyle_();
  }
  void restyle() const { restyle_(); }

 private:
  std::function<void()> restyle_;
};

// Restyles a view's widgets when the appearance changes. A new application palette is announced
// to the application object (widgets that are not shown hear nothing), so the watch listens there
// and acts only on that one event type.
class AppearanceWatch final : public QObject {
 public:
  explicit AppearanceWatch(QWidget* view) : QObject(view), view_(view), applied_(shellAppearance()) {
    QCoreApplication::instance()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ApplicationPaletteChange || watched != QCoreApplication::instance()) return false;
    const look::Appearance now = shellAppearance();
    if (now == applied_) return false;
    applied_ = now;
    // findChildren's cast needs a meta-object of the follower's own, so the type is checked here.
    for (const QObject* child : view_->findChildren<QObject*>()) {
      if (const auto* follower = dynamic_cast<const AppearanceFollower*>(child)) follower->restyle();
    }
    view_->update();
    return false;
  }

 private:
  QWidget* view_;
  look::Appearance applied_;
};

void setShellLabelColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  label->setPalette(palette);
}

}  // namespace

look::Appearance shellAppearance() {
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? look::Appearance::dark
                                                                                : look::Appearance::light;
}

QColor shellColor(const look::DynamicColor& color) { return color.resolve(shellAppearance()); }

QColor withAlpha(QColor color, qreal opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QFont shellFont(qreal pointSize, QFont::Weight weight) {
  QFont font;
  // The sizes are the screens' points, one logical pixel each.
  font.setPixelSize(std::max(1, qRound(pointSize)));
  font.setWeight(weight);
  return font;
}

QPixmap shellSymbol(std::string_view name, int side, const std::optional<QColor>& tint) {
  const auto symbol = look::SymbolImage::named(name);
  if (!symbol) return {};
  return QPixmap::fromImage(symbol->image(side, tint, kShellSymbolRatio));
}

void followAppearance(QWidget* widget, std::function<void()> restyle) {
  new AppearanceFollower(widget, std::move(restyle));
}

void watchAppearance(QWidget* view) { new AppearanceWatch(view); }

QLabel* plainTextLabel(const look::CurrentAppearance& appearance, const QString& text, const QFont& font,
                       const look::DynamicColor& color, QWidget* parent, qreal opacity) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setAccessibleName(text);
  appearance.follow(label, [label, &appearance, color, opacity] {
    setShellLabelColor(label, withAlpha(appearance.resolve(color), opacity));
  });
  return label;
}

QLabel* symbolLabel(const look::CurrentAppearance& appearance, std::string_view name, int side,
                    const look::DynamicColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  appearance.follow(label, [label, &appearance, symbol = std::string(name), side, color] {
    label->setPixmap(shellSymbol(symbol, side, appearance.resolve(color)));
  });
  return label;
}

void repaintOnAppearanceChange(const look::CurrentAppearance& appearance, QWidget* widget) {
  QObject::connect(&appearance, &look::CurrentAppearance::changed, widget, [widget] { widget->update(); });
}

QLabel* plainTextLabel(const QString& text, const QFont& font, const look::DynamicColor& color, QWidget* parent,
                       qreal opacity) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setAccessibleName(text);
  followAppearance(label, [label, color, opacity] { setShellLabelColor(label, withAlpha(shellColor(color), opacity)); });
  return label;
}

QLabel* symbolLabel(std::string_view name, int side, const look::DynamicColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  followAppearance(label, [label, symbol = std::string(name), side, color] {
    label->setPixmap(shellSymbol(symbol, side, shellColor(color)));
  });
  return label;
}

}  // namespace corvane::app::desktop
