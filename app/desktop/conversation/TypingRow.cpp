/*
 * Turns a room's typing marks into a row with the first typer's avatar and three pulsing dots.
 * Each tick of a one-second timer, or a caller, runs refresh(), which reads the marks, filters
 * them through typers() and gives the ids to showTypers(), which shows, updates or hides the row.
 * The pulse animation writes phase_, and the dots read it through a pointer when they paint. The
 * timer keeps running while the row is hidden, so a later tick can bring it back.
 */
#include "app/desktop/conversation/TypingRow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/conversation/StringOrder.h"
#include "app/look/Color.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

namespace {

constexpr int kTypingAvatar = 30;
constexpr int kTypingDot = 7;
constexpr int kTypingDotSpacing = 4;
constexpr int kTypingBubblePadX = 14;
constexpr int kTypingBubblePadY = 12;
constexpr int kPulseMilliseconds = 1200;

// The capsule of three dots; the row hands it the phase.
class TypingDots final : public QWidget {
 public:
  TypingDots(const look::CurrentAppearance& appearance, const double* phase, QWidget* parent)
      : QWidget(parent), appearance_(appearance), phase_(phase) {
    // 2 × 14 + 3 × 7 + 2 × 4 = 57 wide and 2 × 12 + 7 = 31 high.
    setFixedSize(2 * kTypingBubblePadX + 3 * kTypingDot + 2 * kTypingDotSpacing, 2 * kTypingBubblePadY + kTypingDot);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    RoundedSurface{appearance_.resolve(look::Palette::otherBubble), {}, RoundedSurface::kCapsule}.paint(painter,
                                                                                                        QRectF(rect()));
    const QColor dot = look::Palette::secondaryText.resolve(appearance_.appearance());
    for (int index = 0; index < 3; ++index) {
      painter.setBrush(look::withOpacity(dot, typingDotOpacity(index, *phase_)));
      painter.setPen(Qt::NoPen);
      // The dots start at x = 14, 25 and 36; the last ends at 43, which leaves the same 14 on the
      // right.
      painter.drawEllipse(QRectF(kTypingBubblePadX + index * (kTypingDot + kTypingDotSpacing), kTypingBubblePadY,
                                 kTypingDot, kTypingDot));
    }
  }

 private:
  const look::CurrentAppearance& appearance_;
  const double* phase_;
};

}  // namespace

std::vector<std::string> typers(const std::map<std::string, kit::MonotonicInstant>& marks, kit::MonotonicInstant now,
                                const std::string& me) {
  std::vector<std::string> ids;
  for (const auto& [user, at] : marks) {
    // A mark exactly as old as the window is already out.
    if (now - at < kTypingWindow && user != me) ids.push_back(user);
  }
  // The order matters beyond the text: the first id is the one whose avatar is shown.
  std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) { return stringAscending(a, b); });
  return ids;
}

QString typingAccessibleText(const std::vector<std::string>& typers,
                             const std::function<std::string(const std::string&)>& personName) {
  QStringList names;
  for (const std::string& user : typers) names.push_back(look::utf8Text(personName ? personName(user) : user));
  return names.join(QStringLiteral(", ")) + QStringLiteral(" typing");
}

double typingDotOpacity(int dot, double phase) {
  // The sine's negative half is cut to 0, so a dot rests at 0.35 for half the cycle. At phase 0
  // the dots stand at about 0.35, 0.86 and 0.98.
  return 0.35 + 0.65 * std::max(0.0, std::sin(0.9 * dot + phase));
}

TypingRow::TypingRow(TypingSource source, const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), appearance_(appearance) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 0);
  row->setSpacing(8);
  avatarSlot_ = new QWidget(this);
  // The fixed size keeps the bubble in place when there is no avatar.
  avatarSlot_->setFixedSize(kTypingAvatar, kTypingAvatar);
  auto* slotLayout = new QHBoxLayout(avatarSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  row->addWidget(avatarSlot_, 0, Qt::AlignBottom);
  bubble_ = new TypingDots(appearance_, &phase_, this);
  row->addWidget(bubble_, 0, Qt::AlignBottom);
  row->addStretch(1);

  pulse_.setStartValue(0.0);
  // One full period of the sine, so the loop restarts without a jump.
  pulse_.setEndValue(2 * std::numbers::pi);
  pulse_.setDuration(kPulseMilliseconds);
  pulse_.setLoopCount(-1);
  connect(&pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    phase_ = value.toDouble();
    bubble_->update();
  });
  ticks_.setInterval(1000);
  connect(&ticks_, &QTimer::timeout, this, &TypingRow::refresh);
  ticks_.start();
  // showTypers() takes isHidden() as the sign that the row is about to appear, so the row starts
  // out hidden.
  hide();
  refresh();
}

void TypingRow::refresh() {
  const auto marks = source_.marks ? source_.marks() : std::map<std::string, kit::MonotonicInstant>{};
  const kit::MonotonicInstant now = source_.now ? source_.now() : std::chrono::steady_clock::now();
  showTypers(typers(marks, now, source_.me ? source_.me() : std::string()));
}

void TypingRow::showTypers(std::vector<std::string> current) {
  typers_ = std::move(current);
  if (typers_.empty()) {
    // avatarUser_ and the avatar stay, so the same typer coming back finds the avatar already
    // built.
    pulse_.stop();
    hide();
    return;
  }
  if (avatarUser_ != typers_.front()) {
    delete avatar_;
    avatar_ = nullptr;
    avatarUser_ = typers_.front();
    if (source_.avatar) {
      avatar_ = source_.avatar(avatarUser_, avatarSlot_);
      if (avatar_ != nullptr) avatarSlot_->layout()->addWidget(avatar_);
    }
  }
  bubble_->setAccessibleName(typingAccessibleText(typers_, source_.personName));
  // isHidden() is the row's own flag. isVisible() would also be false under a hidden parent, and
  // the pulse would then restart at each tick.
  if (isHidden()) {
    show();
    // Each appearance starts the pulse again from the beginning.
    pulse_.stop();
    pulse_.start();
  }
}

}  // namespace corvane::app::desktop
