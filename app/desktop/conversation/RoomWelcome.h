#pragma once
// The card at the very start of a conversation's history: the room's avatar and title, its topic,
// the end-to-end encryption notice and, for rooms that hide history from newcomers, a note.
#include <QLabel>
#include <QWidget>

#include "app/desktop/conversation/RoomHeadText.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class WrappingText;

class RoomWelcome final : public QWidget {
  Q_OBJECT

 public:
  // `avatar` (64 points, owned by the card from then on) stands at the top; none leaves its place empty.
  RoomWelcome(const WelcomeText& text, QWidget* avatar, const look::CurrentAppearance& appearance,
              QWidget* parent = nullptr);

  // The texts shown, top to bottom.
  QStringList texts() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  WrappingText* addText(const QString& text, const QFont& font, const QColor& colour);

  QList<WrappingText*> labels_;
  QStringList texts_;  // the labels' texts as given: a label with emoji holds them as mark-up
  int encryptionWidthFor(int width) const;

  WrappingText* encryption_ = nullptr;
  QLabel* lock_ = nullptr;
};

}  // namespace corvane::app::desktop
