#pragma once
// A found message as a search result shows it: plain text (never markup) in at most two lines, the
// second cut with "…" when the text goes on, its emoji in colour.
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/look/Color.h"

namespace corvane::app::desktop {

class SearchResultText final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = 2;

  SearchResultText(const QString& text, const QFont& font, look::DynamicColor color, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  // The lines shown at `width`, the last one ending in "…" when the text was cut.
  QStringList shownLines(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  look::DynamicColor color_;
};

}  // namespace corvane::app::desktop
