/*
 * Builds a form of three sections and ties it to the settings model in both directions. A
 * control's handler starts a model call as a task and hands it to showFailure; it does not redraw
 * by itself. When the model reports that its preferences changed, redraw sets the controls with
 * their signals blocked, so that drawing is not taken for an edit. The quiet-hours pickers stand
 * apart: quietFrom_ and quietTo_ hold their times, loadQuietTimes fills them on show, and
 * pickersChanged sends both.
 */
#include "app/desktop/settings/NotificationSettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimeEdit>

#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/FormButton.h"
#include "app/desktop/components/FormPage.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/NotNull.h"
#include "app/desktop/components/SwitchRow.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/settings/SettingsDates.h"

namespace corvane::app::desktop {
namespace {

constexpr const char* kPreviewFooter =
    "Message text is decrypted on your device; the service only ever carries ciphertext. Each conversation can "
    "override this in its details. Urgent messages always notify.";

// The format comes from the same locale the picker is given, cut to hours and minutes: "h:mm:ss
// AP" becomes "h:mm AP".
QTimeEdit* clockPicker(const SettingsContext& context) {
  auto* picker = new QTimeEdit;
  picker->setLocale(context.locale);
  picker->setDisplayFormat(minuteTimeFormat(context.locale.timeFormat(QLocale::ShortFormat)));
  picker->setTimeSpec(Qt::LocalTime);
  return picker;
}

QTime qtTime(model::ClockTime time) { return QTime(time.hour, time.minute); }
model::ClockTime clockTime(const QTime& time) { return {time.hour(), time.minute()}; }

}  // namespace

// Members are initialised in the header's order, context_ first. tasks_ and the pickers must read
// context_, because the parameter has been moved from by then.
NotificationSettingsPage::NotificationSettingsPage(SettingsContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      tasks_(context_.components.main),
      level_(new QComboBox),
      preview_(nullptr),
      pauseGroup_(nullptr),
      quiet_(nullptr),
      fromRow_(nullptr),
      toRow_(nullptr),
      from_(clockPicker(context_)),
      to_(clockPicker(context_)),
      quietFooter_(nullptr) {
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  // This lambda has to run before layOutFormPage returns: it captures a local by reference, and it
  // fills preview_, pauseGroup_, quiet_ and the two rows, which are null until then and are used
  // further down.
  layOutFormPage(this, QStringLiteral("Notifications"), PageTitle::shown, [&](QVBoxLayout* sections, QWidget* content) {
    auto* first = pageSection(appearance, {}, QString::fromUtf8(kPreviewFooter), content);
    for (const LevelOption& option : notifyLevelOptions()) level_->addItem(QString::fromUtf8(option.label));
    first->addRow(labelledRow(QStringLiteral("Notify me about"), level_));
    preview_ = addSwitchRow(*first, appearance, QStringLiteral("Show message text"));
    sections->addWidget(first);

    pauseGroup_ = pageSection(appearance, QStringLiteral("Pause notifications"), {}, content);
    sections->addWidget(pauseGroup_);

    auto* third = pageSection(appearance, {}, quietFooter(context_.zone), content);
    quiet_ = addSwitchRow(*third, appearance, QStringLiteral("Quiet hours"));
    fromRow_ = labelledRow(QStringLiteral("From"), from_);
    toRow_ = labelledRow(QStringLiteral("To"), to_);
    third->addRow(fromRow_);
    third->addRow(toRow_);
    quietFooter_ = third->footer();
    sections->addWidget(third);
  });

  // Set before timeChanged is connected, so showing the defaults does not save them as quiet
  // hours.
  from_->setTime(qtTime(quietFrom_));
  to_->setTime(qtTime(quietTo_));

  // QComboBox::activated and QCheckBox::clicked report the user's action, not a change made by
  // setCurrentIndex or setChecked.
  connect(level_, &QComboBox::activated, this, [this](int index) {
    const auto options = notifyLevelOptions();
    if (index < 0 || static_cast<std::size_t>(index) >= options.size()) return;
    const LevelOption& option = options[static_cast<std::size_t>(index)];
    tasks_.run<model::Done>("saving the notification level",
                            showFailure(context_.model, context_.model->setNotify(std::string(option.level), std::nullopt)));
  });
  connect(preview_, &QCheckBox::clicked, this, [this](bool on) {
    tasks_.run<model::Done>("saving the message preview",
                            showFailure(context_.model, context_.model->setNotify(std::nullopt, on)));
  });
  // Switching off sends no value but leaves quietFrom_ and quietTo_ alone, so switching on again
  // sends the same times, 22:00 to 07:00 if nothing was loaded or picked.
  connect(quiet_, &QCheckBox::clicked, this, [this](bool on) {
    std::optional<model::UserPrefs::Quiet> value;
    if (on) value = quietValue(quietFrom_, quietTo_, context_.zone);
    tasks_.run<model::Done>("saving quiet hours", showFailure(context_.model, context_.model->setQuiet(std::move(value))));
  });
  // The field is stored first because pickersChanged reads the times from the fields, not from the
  // pickers.
  connect(from_, &QTimeEdit::timeChanged, this, [this](const QTime& time) {
    quietFrom_ = clockTime(time);
    pickersChanged();
  });
  connect(to_, &QTimeEdit::timeChanged, this, [this](const QTime& time) {
    quietTo_ = clockTime(time);
    pickersChanged();
  });
  connect(context_.model.get(), &SettingsScreenModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::prefs) redraw();
  });
  redraw();
}

// The times are loaded here and not in redraw, so a preferences change while the page is open does
// not move a picker the user is editing.
void NotificationSettingsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  loadQuietTimes();
  redraw();
}

void NotificationSettingsPage::loadQuietTimes() {
  const auto& quiet = context_.model->prefs().notify.quiet;
  if (!quiet) return;
  // Loading shows what is stored and saves nothing: the stored zone stays as it is.
  if (const auto from = model::readQuietTime(quiet->from)) quietFrom_ = *from;
  // A time that can't be read leaves its field as it was, and the other is still taken.
  if (const auto to = model::readQuietTime(quiet->to)) quietTo_ = *to;
  // Without the blockers, setTime would emit timeChanged and pickersChanged would save, replacing
  // the stored zone with the page's.
  const QSignalBlocker blockFrom(from_);
  const QSignalBlocker blockTo(to_);
  from_->setTime(qtTime(quietFrom_));
  to_->setTime(qtTime(quietTo_));
}

// This sends a complete value, which means quiet hours are on. That fits because redraw hides both
// picker rows while they are off.
void NotificationSettingsPage::pickersChanged() {
  tasks_.run<model::Done>(
      "saving quiet hours",
      showFailure(context_.model, context_.model->setQuiet(quietValue(quietFrom_, quietTo_, context_.zone))));
}

void NotificationSettingsPage::redraw() {
  const model::UserPrefs& prefs = context_.model->prefs();
  {
    const QSignalBlocker block(level_);
    // A stored level that no option has gives index -1, which leaves the box with nothing
    // selected.
    level_->setCurrentIndex(levelOptionIndex(prefs.notify.level).value_or(-1));
  }
  {
    const QSignalBlocker block(preview_);
    preview_->setChecked(prefs.notify.preview);
  }
  {
    const QSignalBlocker block(quiet_);
    quiet_->setChecked(prefs.notify.quiet.has_value());
  }
  fromRow_->setVisible(prefs.notify.quiet.has_value());
  toRow_->setVisible(prefs.notify.quiet.has_value());
  redrawPause();
}

// Rebuilds the section from nothing on each call: either the end and a resume button, or the three
// pause buttons.
void NotificationSettingsPage::redrawPause() {
  pauseGroup_->clearRows();
  if (const auto end = shownPauseEnd(context_.model->prefs(), context_.model->now())) {
    const SettingsDates dates(context_.zone, context_.locale);
    auto* value = plainLabel(dates.dateAndTime(*end));
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(plainLabel(QStringLiteral("Paused until"), row));
    line->addStretch(1);
    value->setParent(row);
    value->setObjectName(QStringLiteral("pausedUntil"));
    line->addWidget(value);
    pauseGroup_->addRow(row);
    QPushButton* resume = new FormButton(context_.components.appearance, QStringLiteral("Resume now"));
    connect(resume, &QPushButton::clicked, this, [this] {
      tasks_.run<model::Done>("resuming notifications",
                              showFailure(context_.model, context_.model->pauseNotifications(std::nullopt)));
    });
    pauseGroup_->addRow(resume);
    return;
  }
  const std::pair<const char*, PauseChoice> buttons[] = {
      {"For an hour", PauseChoice::hour},
      {"Until tomorrow morning", PauseChoice::tomorrowMorning},
      {"For a week", PauseChoice::week},
  };
  for (const auto& [label, choice] : buttons) {
    QPushButton* button = new FormButton(context_.components.appearance, QString::fromUtf8(label));
    connect(button, &QPushButton::clicked, this, [this, choice = choice] { pause(choice); });
    pauseGroup_->addRow(button);
  }
}

// The clock is read at the click, not when the buttons were drawn: "For an hour" pressed at 14:10
// ends at 15:10.
void NotificationSettingsPage::pause(PauseChoice choice) {
  const model::Instant end = pauseEnd(choice, context_.model->now(), context_.zone);
  tasks_.run<model::Done>("pausing notifications", showFailure(context_.model, context_.model->pauseNotifications(end)));
}

}  // namespace corvane::app::desktop
