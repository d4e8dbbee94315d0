#pragma once
// What the areas' tests do with the rows of a painted list: find them by the text a screen reader
// reads (the accessible text, else the display text), list those texts, and press a row (or a
// point in it) with the pointer, as a person does.
#include <QAbstractItemView>
#include <QStringList>
#include <QTest>

namespace corvane::app::desktop::testing {

inline QString rowText(const QModelIndex& index) {
  const QVariant accessible = index.data(Qt::AccessibleTextRole);
  return accessible.isValid() ? accessible.toString() : index.data(Qt::DisplayRole).toString();
}

// Every row's text, top to bottom.
inline QStringList rowTexts(const QAbstractItemView& view) {
  QStringList texts;
  const QAbstractItemModel* model = view.model();
  for (int row = 0; model != nullptr && row < model->rowCount(view.rootIndex()); ++row) {
    texts << rowText(model->index(row, 0, view.rootIndex()));
  }
  return texts;
}

// The first row of that text; invalid when there is none.
inline QModelIndex rowNamed(const QAbstractItemView& view, const QString& text) {
  const QAbstractItemModel* model = view.model();
  for (int row = 0; model != nullptr && row < model->rowCount(view.rootIndex()); ++row) {
    const QModelIndex index = model->index(row, 0, view.rootIndex());
    if (rowText(index) == text) return index;
  }
  return {};
}

// A left click at `at` in the row (its centre when null); false when no row has that text.
inline bool pressRow(QAbstractItemView& view, const QString& text, QPoint at = {}) {
  const QModelIndex index = rowNamed(view, text);
  if (!index.isValid()) return false;
  const QRect rect = view.visualRect(index);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at.isNull() ? rect.center() : rect.topLeft() + at);
  return true;
}

}  // namespace corvane::app::desktop::testing
