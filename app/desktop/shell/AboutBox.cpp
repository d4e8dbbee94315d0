#include "app/desktop/shell/AboutBox.h"

#include <QLabel>
#include <QMessageBox>
#include <algorithm>

#include "app/desktop/shell/ShellLook.h"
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
  details += QStringLiteral("End-to-end encrypted chat for your organisation.");
  QMessageBox* box = makePlainMessageBox(parent, QStringLiteral("About Corvane Chat"), QStringLiteral("Corvane Chat"),
                                         details);
  box->setWindowTitle(QStringLiteral("About Corvane Chat"));
  box->setIconPixmap(shellSymbol("BrandMark", kAboutIconSide, std::nullopt));
  box->addButton(QMessageBox::Ok);
  // The name as the heading.
  if (auto* name = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    name->setFont(shellFont(17, QFont::DemiBold));
  }
  // Its lines are short: each stays whole rather than wrapped at a width of the style's choosing.
  if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    int widest = 0;
    for (const QString& line : details.split(QLatin1Char('\n'))) {
      widest = std::max(widest, informative->fontMetrics().horizontalAdvance(line));
    }
    // The label wraps a few pixels before its text reaches the edge.
    informative->setMinimumWidth(widest + 2 * informative->fontMetrics().averageCharWidth());
  }
  return box;
}

}  // namespace corvane::app::desktop
