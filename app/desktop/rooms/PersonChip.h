#pragma once
// A chosen person above a people sheet's list, pressed to unchoose them: the avatar with a small
// cross, and the mention handle under it.
#include <string>

#include <QAbstractButton>

#include "app/desktop/components/PictureViews.h"

class QLabel;

namespace corvane::app::desktop {

class LineLabel;
class PersonAvatar;

class PersonChip final : public QAbstractButton {
  Q_OBJECT

 public:
  PersonChip(ComponentContext context, std::string user, const QString& handle, QWidget* parent = nullptr);

  const std::string& user() const { return user_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();

  ComponentContext context_;
  std::string user_;
  PersonAvatar* avatar_;
  LineLabel* handle_;
  QLabel* badge_;
};

}  // namespace corvane::app::desktop
