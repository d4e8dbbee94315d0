#include "app/desktop/shell/TrayIcon.h"

#include <QPainter>
#include <QPainterPath>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/shell/TrayRules.h"

namespace corvane::app::desktop {

namespace {

// Tray icons are drawn small; these sides cover the usual panel sizes and their doubles.
constexpr int kTraySides[] = {16, 22, 24, 32, 48, 64};
const QColor kBadgeFill(0xE5, 0x48, 0x4D);

QPixmap badgedPixmap(const QIcon& base, int side, const QString& badge) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  base.paint(&painter, QRect(0, 0, side, side));
  // A pill over the top right quarter and a bit more, wide enough for "99+".
  const qreal height = side * 0.6;
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(std::max(1, static_cast<int>(height * 0.75)));
  const qreal width = std::min<qreal>(side, std::max(height, QFontMetricsF(font).horizontalAdvance(badge) + height * 0.4));
  const QRectF pill(side - width, 0, width, height);
  RoundedSurface{kBadgeFill, {}, RoundedSurface::kCapsule}.paint(painter, pill);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(pill, Qt::AlignCenter, badge);
  return pixmap;
}

}  // namespace

QIcon badgedTrayIcon(const QIcon& base, const QString& badge) {
  if (badge.isEmpty()) return base;
  QIcon badged;
  for (const int side : kTraySides) badged.addPixmap(badgedPixmap(base, side, badge));
  return badged;
}

TrayIcon::TrayIcon(QIcon icon, Hooks hooks, QObject* parent)
    : QObject(parent), base_(std::move(icon)), hooks_(std::move(hooks)) {
  QAction* open = menu_.addAction(QStringLiteral("Open Corvane Chat"));
  connect(open, &QAction::triggered, this, [this] {
    if (hooks_.open) hooks_.open();
  });
  menu_.addSeparator();
  QAction* quit = menu_.addAction(QStringLiteral("Quit"));
  quit->setMenuRole(QAction::QuitRole);
  connect(quit, &QAction::triggered, this, [this] {
    if (hooks_.quit) hooks_.quit();
  });
  menu_.setAccessibleName(QStringLiteral("Corvane Chat"));

  tray_.setIcon(base_);
  tray_.setToolTip(QString::fromStdString(trayToolTip(0)));
  tray_.setContextMenu(&menu_);
  connect(&tray_, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
  tray_.show();
}

TrayIcon::~TrayIcon() { tray_.hide(); }

void TrayIcon::setUnreadCount(int count) {
  if (count == count_) return;
  count_ = count;
  const std::optional<std::string> badge = trayBadgeText(count);
  tray_.setIcon(badgedTrayIcon(base_, badge ? QString::fromStdString(*badge) : QString()));
  tray_.setToolTip(QString::fromStdString(trayToolTip(count)));
}

void TrayIcon::activated(QSystemTrayIcon::ActivationReason reason) {
  // The context menu shows itself; a click or double click brings the window.
  if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
    if (hooks_.open) hooks_.open();
  }
}

}  // namespace corvane::app::desktop
