#pragma once
// Who else is writing in the open room: the first typer's avatar and a bubble of three pulsing
// dots, whose accessible text names every typer. Nothing, taking no space, while nobody types.
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/kit/http/MonotonicClock.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"
#include "app/model/PresenceBoard.h"

namespace corvane::app::desktop {

// A typing mark counts for less than this.
inline constexpr std::chrono::seconds kTypingWindow = model::kTypingShownFor;

// The ids of the room's typers at `now`: marks newer than the window, the user's own left out,
// sorted ascending. Marks and `now` are on the monotonic clock.
std::vector<std::string> typers(const std::map<std::string, kit::MonotonicInstant>& marks, kit::MonotonicInstant now,
                                const std::string& me);
// "Ann, Bob typing"
QString typingAccessibleText(const std::vector<std::string>& typers,
                             const std::function<std::string(const std::string&)>& personName);
// Dot i (0 to 2) at the animation's phase: 0.35 + 0.65 × max(0, sin(0.9 i + phase)).
double typingDotOpacity(int dot, double phase);

// What the row reads, at each tick and whenever the caller says the marks changed.
struct TypingSource {
  std::function<std::map<std::string, kit::MonotonicInstant>()> marks;  // of the row's room
  std::function<std::string()> me;                                      // empty without a session
  std::function<kit::MonotonicInstant()> now;                           // the monotonic clock
  std::function<std::string(const std::string&)> personName;
  // The 30-point avatar of a typer; none leaves its place empty.
  std::function<QWidget*(const std::string& user, QWidget* parent)> avatar;
};

class TypingRow final : public QWidget {
  Q_OBJECT

 public:
  explicit TypingRow(TypingSource source, const look::CurrentAppearance& appearance, QWidget* parent = nullptr);

  // Works the typers out again now (the model's marks changed, or a tick).
  void refresh();
  const std::vector<std::string>& currentTypers() const { return typers_; }
  // The bubble of dots, with the typers' names as its accessible text.
  QWidget* bubble() const { return bubble_; }
  double phase() const { return phase_; }

 private:
  void showTypers(std::vector<std::string> typers);

  TypingSource source_;
  const look::CurrentAppearance& appearance_;
  std::vector<std::string> typers_;
  QTimer ticks_;
  QVariantAnimation pulse_;
  double phase_ = 0;
  QWidget* avatarSlot_;
  QWidget* avatar_ = nullptr;
  std::string avatarUser_;
  QWidget* bubble_;
};

}  // namespace corvane::app::desktop
