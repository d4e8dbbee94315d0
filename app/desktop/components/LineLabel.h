#pragma once
// A one-line label of plain text, elided at its end with "…" when narrower than its text; the whole
// text stays its accessible name.
#include <QLabel>
#include <QString>

namespace corvane::app::desktop {

class LineLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit LineLabel(QString text = {}, QWidget* parent = nullptr);
  // Line breaks show as spaces: the label keeps to one line.
  void setFullText(QString text);
  const QString& fullText() const { return full_; }
  // The whole text's width; it may be narrowed to nothing, elided.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();
  QString full_;
};

}  // namespace corvane::app::desktop
