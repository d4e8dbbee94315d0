/*
 * Works out the texts, rows and web addresses of the settings home page from plain values. The
 * functions keep no state and do not depend on being called in an order. Rows carry an action for
 * the caller to carry out, so nothing is logged out, opened or copied here.
 */
#include "app/desktop/settings/SettingsHomeRules.h"

#include <algorithm>
#include <iterator>

#include "app/look/Presence.h"

namespace corvane::app::desktop {
namespace {

// The first of each pair is the stored value, the second the text shown. "system" is also what
// themeValue gives for an unset theme.
constexpr ThemeOption kThemes[] = {{"system", "System"}, {"light", "Light"}, {"dark", "Dark"}};

// https on `configured`'s host and port, with `path` and `fragment`; empty when it names no host.
QUrl onAuthorityOf(const std::string& configured, const QString& path, const QString& fragment = {}) {
  // Strict parsing rejects a malformed address instead of repairing it.
  const QUrl base(QString::fromStdString(configured), QUrl::StrictMode);
  if (!base.isValid() || base.host().isEmpty()) return {};
  QUrl page;
  page.setScheme(QStringLiteral("https"));
  page.setHost(base.host());
  // port() is -1 when none was configured, and setting -1 leaves the new address without one. The
  // configured scheme and path are dropped: http on port 8443 with "/api" becomes https on port
  // 8443 with the given path.
  page.setPort(base.port());
  page.setPath(path);
  if (!fragment.isEmpty()) page.setFragment(fragment);
  return page;
}

}  // namespace

QString notificationValue(const model::UserPrefs& prefs, model::Instant now) {
  // A running pause wins over the level, so a paused user set to "mentions" sees "Paused".
  if (prefs.isPaused(now)) return QStringLiteral("Paused");
  if (prefs.notify.level == "mentions") return QStringLiteral("Mentions only");
  if (prefs.notify.level == "off") return QStringLiteral("Nothing");
  return QStringLiteral("Every message");
}

QString appLockValue(const lock::Stored& stored, const std::optional<std::string>& biometryName) {
  // Checked first because a stored method can remain while the lock is off.
  if (!stored.enabled) return QStringLiteral("Off");
  if (stored.method == lock::Method::pin) return QStringLiteral("PIN");
  return biometryName ? QString::fromStdString(*biometryName) : QStringLiteral("On");
}

QString foldersValue(const model::UserPrefs& prefs) { return QString::number(prefs.folders.size()); }

QString versionLine(const std::string& appVersionText) {
  return QStringLiteral("Corvane Chat ") + QString::fromStdString(appVersionText) +
         QStringLiteral(" · A Corvane product");
}

QString profileAddress(const std::optional<std::string>& lastEmail, const std::string& orgId) {
  // An empty stored e-mail counts as none.
  if (lastEmail && !lastEmail->empty()) return QString::fromStdString(*lastEmail);
  return QString::fromStdString(orgId);
}

bool statusDotIsSuccess(const std::string& status) { return status == "auto"; }

// The index is a position in look::kPresenceChoices, so it fits only a menu built from that array
// in the same order.
std::optional<int> statusChoiceIndex(const std::string& status) {
  const auto found = std::find(std::begin(look::kPresenceChoices), std::end(look::kPresenceChoices), status);
  if (found == std::end(look::kPresenceChoices)) return std::nullopt;
  return static_cast<int>(found - std::begin(look::kPresenceChoices));
}

// The span views a static array, so callers may keep it.
std::span<const ThemeOption> themeOptions() { return kThemes; }

QString themeValue(const QString& stored) { return stored.isEmpty() ? QStringLiteral("system") : stored; }

std::vector<SettingsRow> accountRows(model::Audience audience) {
  std::vector<SettingsRow> rows{
      {QStringLiteral("Log out"),
       QStringLiteral("This computer keeps its keys, so you can read your chats when you log back in."),
       QStringLiteral("Log out"), false, SettingsAction::logOut},
      {QStringLiteral("Log out and remove this computer's keys"),
       QStringLiteral("This computer has to be linked again to read your messages."), QStringLiteral("Remove"), true,
       SettingsAction::removeKeys},
  };
  // Only customers get this third row. It is marked as dangerous although its action opens a web
  // page.
  if (audience == model::Audience::customer) {
    rows.push_back({QStringLiteral("Delete your Corvane account"),
                    QStringLiteral("Opens your Corvane account, where you can delete it and its data."),
                    QStringLiteral("Open"), true, SettingsAction::deleteAccount});
  }
  return rows;
}

// Only the help row has an empty control, and none of these rows is marked as dangerous.
std::vector<SettingsRow> aboutRows() {
  return {
      {QStringLiteral("Security"), QStringLiteral("How Corvane Chat keeps your messages private."),
       QStringLiteral("Open"), false, SettingsAction::securityPage},
      {QStringLiteral("How the encryption works"), {}, QStringLiteral("Open"), false, SettingsAction::protocolPage},
      {QStringLiteral("Help and support"), QStringLiteral("Help articles, and requests to Corvane's support team."), {},
       false, SettingsAction::help},
      {QStringLiteral("Copy diagnostics"),
       QStringLiteral("For Corvane support: counts and errors only, no messages, names or people."),
       QStringLiteral("Copy"), false, SettingsAction::copyDiagnostics},
  };
}

// The values must follow the field order of SettingsAddresses. The issuer and the API root are
// judged separately, so one without a host empties only its own addresses.
SettingsAddresses settingsAddresses(const kit::AuthDeployment& deployment) {
  return {onAuthorityOf(deployment.centralIssuer, QStringLiteral("/account"), QStringLiteral("delete")),
          onAuthorityOf(deployment.apiRoot, QStringLiteral("/security")),
          onAuthorityOf(deployment.apiRoot, QStringLiteral("/protocol"))};
}

}  // namespace corvane::app::desktop
