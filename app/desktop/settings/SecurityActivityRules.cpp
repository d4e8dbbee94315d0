/*
 * Turns a security event into the two texts of its row. The label is looked up in a fixed table by
 * the event's code, and the detail line is put together from whichever of its time, place and
 * software are present, so that a missing piece takes its separator with it.
 */
#include "app/desktop/settings/SecurityActivityRules.h"

#include <optional>
#include <string>
#include <utility>

#include <QStringList>

#include "app/desktop/settings/SettingsDates.h"

namespace corvane::app::desktop {
namespace {

// Codes are matched whole and case-sensitively. A code without an entry here is shown to the user
// as it came.
constexpr std::pair<std::string_view, const char*> kLabels[] = {
    {"device.registered", "A new device asked to sign in"},
    {"device.linked", "Device linked"},
    {"device.link-denied", "Sign-in declined"},
    {"device.removed", "Device removed"},
    {"recovery-key.set", "Recovery key saved"},
    {"recovery-key.used", "Recovery key used"},
    {"recovery-key.retired", "Old recovery key stopped working"},
    {"admin-recovery.requested", "Admin recovery requested"},
    {"admin-recovery.approved", "Admin recovery approved"},
    {"admin-recovery.denied", "Admin recovery declined"},
    {"admin-recovery.cancelled", "Admin recovery cancelled"},
    {"admin-recovery.completed", "Access restored by an admin"},
    {"lockdown", "Account locked down"},
    {"recovery-delay.changed", "Admin recovery delay changed"},
    {"admin.added", "Became an admin"},
    {"admin.removed", "No longer an admin"},
    {"org-recovery.created", "Organization's recovery key set up"},
    {"org-recovery.replaced", "Organization's recovery key replaced"},
    {"org-recovery.granted", "Received the organization's recovery key"},
    {"account.merged", "Another Corvane account merged into this one; its devices were signed out"},
};

// The present values joined by `separator`; none when neither is present.
QString joinPresent(const std::optional<std::string>& first, const std::optional<std::string>& second,
                    const QString& separator) {
  // With ", " as the separator, "Lyon" and "France" give "Lyon, France", while "Lyon" alone gives
  // just "Lyon".
  QStringList parts;
  if (first) parts.append(QString::fromStdString(*first));
  if (second) parts.append(QString::fromStdString(*second));
  return parts.join(separator);
}

}  // namespace

QString securityEventLabel(std::string_view code) {
  for (const auto& [known, label] : kLabels) {
    if (known == code) return QString::fromUtf8(label);
  }
  // The length is passed because a string_view need not end in a null character.
  return QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size()));
}

QString securityEventDetail(const model::SecurityEvent& event, const SettingsDates& dates) {
  QStringList parts;
  // A time that cannot be read is left out; its raw text is not shown in its place.
  if (const auto at = readServiceTime(event.at)) {
    const QString when = dates.dateAndTime(*at);
    if (!when.isEmpty()) parts.append(when);
  }
  const QString where = joinPresent(event.city, event.country, QStringLiteral(", "));
  if (!where.isEmpty()) parts.append(where);
  const QString with = joinPresent(event.browser, event.os, QStringLiteral(" on "));
  if (!with.isEmpty()) parts.append(with);
  // All three parts give, for example, "Jun 5, 2025, 3:30 PM · Lyon, France · Browser on Linux";
  // with no place known, one dot separates the other two.
  return parts.join(QStringLiteral(" \u00b7 "));
}

}  // namespace corvane::app::desktop
