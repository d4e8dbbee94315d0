#pragma once
// The segmented control of every sheet: mutually exclusive text segments on a rounded track, bound
// to a text value. A click writes its option's value (also when already selected) and says so. Each
// segment is a checkable button named by its label; the control is named by its caller. It paints
// from the current appearance and is never a dialog's default.
#include <vector>

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include "app/desktop/components/NotNull.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class Segmented final : public QWidget {
  Q_OBJECT

 public:
  struct Option {
    QString value;
    QString label;
  };
  // `fitted`: each segment as wide as its label; `fillsRow`: the segments share the row's width.
  enum class Width { fitted, fillsRow };
  Segmented(NotNull<const look::CurrentAppearance> appearance, std::vector<Option> options, QString value,
            QWidget* parent = nullptr, Width width = Width::fitted);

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
  NotNull<const look::CurrentAppearance> appearance_;
  std::vector<Option> options_;
  std::vector<QAbstractButton*> segments_;
  QString value_;
};

}  // namespace corvane::app::desktop
