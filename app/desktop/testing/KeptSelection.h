#pragma once
// The current row and the selected rows of a view over a list model, told by what identifies a
// row's item (a role's value, or what the model says of the row: a user, a device, a request): what
// a change of the model must leave on the same items.
#include <algorithm>
#include <functional>
#include <utility>

#include <QItemSelectionModel>
#include <QStringList>

namespace corvane::app::desktop::testing {

class KeptSelection {
 public:
  using Identity = std::function<QString(const QModelIndex&)>;

  KeptSelection(QAbstractItemModel* model, Identity identity)
      : model_(model), selection_(model), identity_(std::move(identity)) {}
  KeptSelection(QAbstractItemModel* model, int role)
      : KeptSelection(model, [role](const QModelIndex& row) { return row.data(role).toString(); }) {}

  // Makes the row of `current` the current one and selects the rows of `selected`; false when one
  // of them is not listed.
  bool choose(const QString& current, const QStringList& selected) {
    const QModelIndex at = rowOf(current);
    if (!at.isValid()) return false;
    selection_.setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    for (const QString& each : selected) {
      const QModelIndex row = rowOf(each);
      if (!row.isValid()) return false;
      selection_.select(row, QItemSelectionModel::Select);
    }
    return true;
  }
  // The current row's value; empty when none is current.
  QString current() const {
    const QModelIndex at = selection_.currentIndex();
    return at.isValid() ? identity_(at) : QString();
  }
  // The selected rows' values, sorted.
  QStringList selected() const {
    QStringList values;
    for (const QModelIndex& row : selection_.selectedIndexes()) values << identity_(row);
    std::sort(values.begin(), values.end());
    return values;
  }

 private:
  QModelIndex rowOf(const QString& value) const {
    for (int row = 0; row < model_->rowCount(); ++row) {
      const QModelIndex index = model_->index(row, 0);
      if (identity_(index) == value) return index;
    }
    return {};
  }

  QAbstractItemModel* model_;
  QItemSelectionModel selection_;
  Identity identity_;
};

}  // namespace corvane::app::desktop::testing
