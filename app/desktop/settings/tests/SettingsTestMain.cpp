#include <gtest/gtest.h>

#include <QApplication>

#include "app/desktop/components/ApplicationStyle.h"

// The settings pages need an application object; Qt runs without a display.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  corvane::app::desktop::installApplicationStyle();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
