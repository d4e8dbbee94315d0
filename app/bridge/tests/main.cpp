#include <gtest/gtest.h>

#include <QCoreApplication>

// The main-thread executor needs an application object on the thread that runs the tests.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
