#pragma once
// The sheet in which the user picks one emoji: a search field, the catalogue's sections as grids of
// 7 columns, and "Close". A pick calls `pick` with the emoji, then closes the sheet.
#include <functional>
#include <string>

#include <QDialog>

class QLineEdit;
class QScrollArea;
class QWidget;

namespace corvane::app::desktop {

class EmojiPickerView final : public QDialog {
  Q_OBJECT

 public:
  using Pick = std::function<void(const std::string& emoji)>;
  explicit EmojiPickerView(Pick pick, QWidget* parent = nullptr);

  QString filter() const;

 private:
  void showFiltered();

  Pick pick_;
  QLineEdit* search_;
  QScrollArea* scroll_;
};

}  // namespace corvane::app::desktop
