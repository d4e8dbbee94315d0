#pragma once
#include <gtest/gtest.h>

namespace corvane::app::desktop::testing {

template <class T>
T* widgetNamed(QWidget* root, const QString& name) {
  const QList<T*> found = widgetsNamed<T>(root, name);
  EXPECT_EQ(found.size(), 1) << "widgets named " << name.toStdString();
  return found.size() == 1 ? found.front() : nullptr;
}

}  // namespace corvane::app::desktop::testing
