#pragma once
// One person of a people sheet's list, pressed to choose or unchoose them: the avatar, the display
// name (with "AI assistant" under it, or "AI" beside it, for an assistant), and the selection mark
// at the end. Its checked state is the choice, so accessibility reads it.
#include <string>

#include <QAbstractButton>

#include "app/desktop/components/PictureViews.h"

class QLabel;

namespace corvane::app::desktop {

class LineLabel;
class PersonAvatar;

struct PersonRowLook {
  double avatarSize = 36;
  bool onlineDot = true;
  enum class AssistantTag { below, beside };
  AssistantTag assistantTag = AssistantTag::below;
  // The empty circle shows for an unchosen person; without it only a chosen one has a mark.
  bool emptyMark = true;
};

class PersonRowButton final : public QAbstractButton {
  Q_OBJECT

 public:
  PersonRowButton(ComponentContext context, std::string user, const QString& displayName, PersonRowLook look,
                  QWidget* parent = nullptr);

  const std::string& user() const { return user_; }
  // The mark: chosen, or not (the empty circle when the look shows one).
  void setChosen(bool chosen);
  void setEmptyMark(bool shown);
  PersonAvatar* avatar() const { return avatar_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();

  ComponentContext context_;
  std::string user_;
  PersonRowLook look_;
  PersonAvatar* avatar_;
  LineLabel* name_;
  QLabel* tag_ = nullptr;
  QLabel* mark_;
};

// A chosen person above the list, pressed to unchoose them: the avatar with a small cross, and the
// mention handle under it.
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
