// corvane-chat: the desktop program. Everything is put together by ApplicationShell.
#include <QApplication>
#include <cstdio>
#include <exception>

#include "app/desktop/components/AnimatedImage.h"
#include "app/desktop/components/ApplicationStyle.h"
#include "app/desktop/shell/ApplicationShell.h"
#include "app/kit/http/ClientIdentity.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("corvane.com"));
  QCoreApplication::setApplicationName(QStringLiteral("Corvane Chat"));
  QGuiApplication::setDesktopFileName(QStringLiteral("com.corvane.chat"));
  if (const auto version = corvane::app::kit::ClientIdentity::Bundle::application().shortVersion) {
    QCoreApplication::setApplicationVersion(QString::fromStdString(*version));
  }
  corvane::app::desktop::limitImageDecoding();
  corvane::app::desktop::installApplicationStyle();

  std::unique_ptr<corvane::app::desktop::ApplicationShell> shell;
  try {
    shell =
        corvane::app::desktop::ApplicationShell::launch(corvane::app::desktop::ShellOptions::fromProcess(argc, argv));
  } catch (const corvane::app::desktop::AlreadyRunningError& running) {
    // Started from a menu nobody reads the standard error: the person is told in a window too.
    std::fprintf(stderr, "corvane-chat: %s\n", running.what());
    corvane::app::desktop::showAlreadyRunning();
    QApplication::exec();
    return 1;
  } catch (const std::exception& refused) {
    std::fprintf(stderr, "corvane-chat: %s\n", refused.what());
    return 2;
  }
  if (!shell) return 0;  // the running instance took this launch
  shell->start();
  return QApplication::exec();
}
