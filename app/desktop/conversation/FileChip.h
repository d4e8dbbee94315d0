#pragma once
// A non-image attachment (or an image too large for a thumbnail): a symbol by media type, the file
// name and "Encrypted · " with its size; clicking it opens the file.
#include <QAbstractButton>
#include <QLabel>
#include <QLocale>

#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/SymbolPixmaps.h"
#include "app/model/values/FileRef.h"

namespace corvane::app::desktop {

class FileChip final : public QAbstractButton {
  Q_OBJECT

 public:
  // `foreground` is the bubble's text colour; `mine` chooses the icon box of the user's own bubble.
  FileChip(const model::FileRef& file, bool mine, const QColor& foreground, const look::CurrentAppearance& appearance,
           const QLocale& locale = QLocale(), QWidget* parent = nullptr);

  const model::FileRef& file() const { return file_; }
  QString symbol() const { return symbol_; }
  QString detail() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  model::FileRef file_;
  bool mine_;
  const look::CurrentAppearance& appearance_;
  QColor foreground_;
  QString symbol_;
  QLabel* detail_;
  look::SymbolPixmaps symbols_{2};
};

}  // namespace corvane::app::desktop
