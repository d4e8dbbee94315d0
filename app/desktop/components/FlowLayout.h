#pragma once
// A layout that flows its items left to right in rows (FlowLayoutRules.h), each at its size hint,
// with one spacing between neighbours and between rows. Its height follows its width.
#include <QLayout>
#include <QList>

namespace corvane::app::desktop {

class FlowLayout final : public QLayout {
  Q_OBJECT

 public:
  explicit FlowLayout(double spacing, QWidget* parent = nullptr);
  ~FlowLayout() override;

  double flowSpacing() const { return spacing_; }

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // All items in one row.
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  double spacing_;
  QList<QLayoutItem*> items_;
};

}  // namespace corvane::app::desktop
