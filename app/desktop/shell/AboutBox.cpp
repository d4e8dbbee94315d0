#include "app/desktop/shell/AboutBox.h"

#include <QLabel>
#include <QMessageBox>

#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/shell/UpdateAlertBoxes.h"

namespace corvane::app::desktop {
namespace {

constexpr int kAboutIconSide = 64;

}  // namespace

QString aboutVersionLine(const QString& version) {
  return version.isEmpty() ? QString() : QStringLiteral("Version ") + version;
}

QMessageBox* makeAboutBox(QWidget* parent, const QString& version) {
  QString details = aboutVersionLine(version);
  if (!details.isEmpty()) details += QLatin1Char('\n');
  details += QStringLiteral("End-to-end encrypted chat for your organization.");
  QMessageBox* box = makePlainMessageBox(parent, QStringLiteral("About Corvane Chat"), QStringLiteral("Corvane Chat"),
                                         details);
  box->setWindowTitle(QStringLiteral("About Corvane Chat"));
  box->setIconPixmap(symbolPixmap("BrandMark", std::nullopt, kAboutIconSide, kSymbolRatio));
  box->addButton(QMessageBox::Ok);
  // The name as the heading.
  if (auto* name = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    name->setFont(pixelFont(17, QFont::DemiBold));
  }
  // Its lines are short: each stays whole rather than wrapped at a width of the style's choosing,
  // in whatever font the box ends up with once shown.
  if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    informative->setWordWrap(false);
  }
  return box;
}

}  // namespace corvane::app::desktop
