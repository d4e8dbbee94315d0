#pragma once
// A found message as a search result shows it: plain text (never markup) in at most two lines, the
// second cut with "…" when the text goes on, with the query's matches marked behind the letters.
#include <vector>

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/desktop/shell/MessageSearch.h"
#include "app/look/Color.h"

namespace corvane::app::desktop {

class SearchResultText final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = 2;

  SearchResultText(const QString& text, std::vector<TextMark> marks, const QFont& font, look::DynamicColor color,
                   QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  const std::vector<TextMark>& marks() const { return marks_; }
  // The lines shown at `width`, the last one ending in "…" when the text was cut.
  QStringList shownLines(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct ShownLine {
    qsizetype start = 0;   // in text_
    QString shown;         // the line's letters, "…" last when cut
    qsizetype kept = 0;    // how many of text_ it shows
  };
  std::vector<ShownLine> layLines(int width) const;

  QString text_;
  std::vector<TextMark> marks_;
  look::DynamicColor color_;
};

}  // namespace corvane::app::desktop
