#pragma once
// The settings sheet's two controls. Segmented: mutually exclusive text segments on a track, bound
// to a text value; a click writes its option's value (also when already selected) and says so.
// PillButton: a capsule push button, its text in the danger colour for destructive actions. Both
// paint from the current appearance and are never a dialog's default.
#include <span>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "app/desktop/components/TypeScale.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class Segmented final : public QWidget {
  Q_OBJECT

 public:
  struct Option {
    QString value;
    QString label;
  };
  Segmented(const look::CurrentAppearance* appearance, std::vector<Option> options, QString value,
            QWidget* parent = nullptr);

  const QString& value() const { return value_; }
  // Selects the option of `value`; a value of no option selects none.
  void setValue(const QString& value);
  // The segment's button, by label; null for none.
  QAbstractButton* segment(const QString& label) const;
  bool isSelected(const QString& label) const;

 signals:
  // A segment was clicked: its value, already written.
  void chosen(const QString& value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const look::CurrentAppearance* appearance_;
  std::vector<Option> options_;
  std::vector<QAbstractButton*> segments_;
  QString value_;
};

class PillButton final : public QPushButton {
  Q_OBJECT

 public:
  PillButton(const look::CurrentAppearance* appearance, const QString& text, bool danger, QWidget* parent = nullptr);

  bool danger() const { return danger_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const look::CurrentAppearance* appearance_;
  bool danger_;
};

}  // namespace corvane::app::desktop
