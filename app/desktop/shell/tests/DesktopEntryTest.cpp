// The desktop entry: the launcher's id, the program and the scheme it handles, and the validator's
// verdict when the tool is installed.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "app/platform/DockBadge.h"
#include "testing/build_paths.h"

namespace corvane::app::desktop {
namespace {

TEST(DesktopEntryTest, NamesTheProgramAndTheScheme) {
  QFile file(QString::fromUtf8(corvane::build_paths::desktop_entry));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/com.corvane.chat;\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\nExec=corvane-chat %u\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\nName=Corvane Chat\n")));
  // The badge names the application by this file's name.
  EXPECT_EQ(std::string(platform::DockBadge::appURI), "application://" + QFileInfo(file).fileName().toStdString());
}

TEST(DesktopEntryTest, PassesTheValidator) {
  const QString tool = QString::fromUtf8(corvane::build_paths::desktop_file_validate);
  if (tool.isEmpty() || tool.endsWith(QStringLiteral("-NOTFOUND"))) GTEST_SKIP() << "desktop-file-validate is not installed";
  QProcess validate;
  validate.start(tool, {QString::fromUtf8(corvane::build_paths::desktop_entry)});
  ASSERT_TRUE(validate.waitForFinished(30000));
  EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString()
                                    << validate.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace corvane::app::desktop
