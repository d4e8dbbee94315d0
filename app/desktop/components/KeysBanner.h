#pragma once
// The banner at the top of the room list while this device's keys need an action: a symbol, what
// is missing, and a chevron. A click anywhere on it opens the keys sheet, window-modal.
#include <functional>

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

#include "app/bridge/SessionRecords.h"
#include "app/look/CurrentAppearance.h"

class QLabel;

namespace corvane::app::desktop {

class KeysBanner final : public QAbstractButton {
  Q_OBJECT

 public:
  // Makes the keys sheet for a parent; the sheet is opened with open() and deletes itself on close.
  // Without one a click opens nothing.
  using SheetFactory = std::function<QDialog*(QWidget* parent)>;

  explicit KeysBanner(const look::CurrentAppearance& appearance, SheetFactory sheets = {}, QWidget* parent = nullptr);

  // Follows the model's keys state.
  void setKeys(bridge::KeysNeed keys);
  bridge::KeysNeed keys() const { return keys_; }
  // The sheet opened by the last click while it is open.
  QDialog* openSheet() const { return sheet_.data(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void refresh();
  void openKeysSheet();

  const look::CurrentAppearance& appearance_;
  SheetFactory sheets_;
  bridge::KeysNeed keys_ = bridge::KeysNeed::ready;
  QLabel* symbol_;
  QLabel* title_;
  QLabel* detail_;
  QLabel* chevron_;
  QPointer<QDialog> sheet_;
  bool hovered_ = false;
};

}  // namespace corvane::app::desktop
