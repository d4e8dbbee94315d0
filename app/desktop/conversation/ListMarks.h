#pragma once
// The three small pieces of the message list besides message rows: the day divider, the
// "New messages" divider and a system line (a centred notice with no sender and no bubble).
#include <QDateTime>
#include <QWidget>

#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/DayLabels.h"
#include "app/model/values/Line.h"

namespace corvane::app::desktop {

class WrappingText;

// The day's label ("Today", "Yesterday", a weekday or a date) on a capsule, centred.
class DayDivider final : public QWidget {
  Q_OBJECT

 public:
  DayDivider(const QDateTime& date, const look::DateContext& context, const look::CurrentAppearance& appearance,
             QWidget* parent = nullptr);
  // The label decided by the caller (look::dayLabel).
  DayDivider(QString label, const look::CurrentAppearance& appearance, QWidget* parent = nullptr);
  QString text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  const look::CurrentAppearance& appearance_;
};

// A red hairline, "New messages", and another hairline.
class NewMessagesDivider final : public QWidget {
  Q_OBJECT

 public:
  explicit NewMessagesDivider(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The line's payload text (empty when it has none) after an information symbol, centred.
class SystemLine final : public QWidget {
  Q_OBJECT

 public:
  SystemLine(const model::Line& line, const look::CurrentAppearance& appearance, QWidget* parent = nullptr);
  QString text() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The notice's wrapping width inside a row of this width.
  int textWidthFor(int width) const;

  WrappingText* text_;
};

// The text a system line shows.
QString systemLineText(const model::Line& line);

}  // namespace corvane::app::desktop
