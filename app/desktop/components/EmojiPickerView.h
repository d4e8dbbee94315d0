#pragma once
// The sheet in which the user picks one emoji: a search field, the catalogue's sections as grids of
// 7 columns, and "Close". A pick calls `pick` with the emoji, then closes the sheet.
#include <functional>
#include <string>

#include <QDialog>

#include "app/look/CurrentAppearance.h"

class QLineEdit;
class QScrollArea;
class QWidget;

namespace corvane::app::desktop {

class EmojiPickerView final : public QDialog {
  Q_OBJECT

 public:
  using Pick = std::function<void(const std::string& emoji)>;
  EmojiPickerView(const look::CurrentAppearance& appearance, Pick pick, QWidget* parent = nullptr);

  QString filter() const;

 private:
  void showFiltered();

  const look::CurrentAppearance& appearance_;
  Pick pick_;
  QLineEdit* search_;
  QScrollArea* scroll_;
};

}  // namespace corvane::app::desktop
