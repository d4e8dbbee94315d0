#pragma once
// The "Security" section of a direct message's details: a fold button that says whether the user
// verified the other person (or that their key changed since), and, unfolded, the code both people
// compare with the button that marks it verified or takes the mark back. The code is fetched once,
// folded or not, and the fetch ends with the section.
#include <optional>
#include <string>

#include <QWidget>

#include "app/desktop/rooms/RoomInfoRules.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/rooms/RoomSheetsContext.h"

class QLabel;
class QPushButton;
class QProgressBar;

namespace corvane::app::desktop {

class FormSection;

class SecurityCodeSection final : public QWidget {
  Q_OBJECT

 public:
  SecurityCodeSection(RoomSheetsContext context, std::string other, QWidget* parent = nullptr);
  ~SecurityCodeSection() override;

  const std::string& other() const { return other_; }
  SecurityStatus status() const;
  bool showing() const { return showing_; }
  QPushButton* foldButton() const { return fold_; }
  QString foldText() const;
  // The code's label, the marking button and the footer, while unfolded and the code is there.
  QLabel* codeLabel() const { return code_; }
  QPushButton* markButton() const { return mark_; }
  FormSection* section() const { return section_; }
  QProgressBar* progress() const { return progress_; }

  void toggle();

 private:
  void render();

  RoomSheetsContext context_;
  std::string other_;
  std::optional<model::SecurityCode> value_;
  bool showing_ = false;

  FormSection* section_;
  QPushButton* fold_;
  QLabel* icon_;
  QLabel* text_;
  QLabel* chevron_;
  QProgressBar* progress_;
  QLabel* code_;
  QPushButton* mark_;
  ViewTasks tasks_{context_.components.main};
};

}  // namespace corvane::app::desktop
