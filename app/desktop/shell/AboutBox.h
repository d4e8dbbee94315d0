#pragma once
// The "About Corvane Chat" box: the application's icon, its name, version and what it is, in a box
// as wide as its text needs.
#include <QString>

class QMessageBox;
class QWidget;

namespace corvane::app::desktop {

// The box's second line: "Version <version>", or nothing without a version.
QString aboutVersionLine(const QString& version);

// Made over `parent`, deleted when closed; opened by the caller.
QMessageBox* makeAboutBox(QWidget* parent, const QString& version);

}  // namespace corvane::app::desktop
