#pragma once
// What the settings sheet's home page decides: the values beside its rows, the profile card's
// address, the status chip, the account and about rows, the web pages it opens and the version
// line. Plain functions over the model's values, tested as tables.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QString>
#include <QUrl>

#include "app/kit/signin/AuthConfiguration.h"
#include "app/lock/LockRecord.h"
#include "app/model/Audience.h"
#include "app/model/NotConnected.h"
#include "app/model/values/IsoDate.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::desktop {

// "Paused" while a pause runs, else "Every message", "Mentions only" or "Nothing" by the level
// ("Every message" for a level it does not know).
QString notificationValue(const model::UserPrefs& prefs, model::Instant now);
// "Off" while off (whatever the method); "PIN"; the owner check's name, or "On" without one.
QString appLockValue(const lock::Stored& stored, const std::optional<std::string>& biometryName);
// The number of folders, in decimal.
QString foldersValue(const model::UserPrefs& prefs);
// "Corvane Chat 2.1 (40) · A Corvane product".
QString versionLine(const std::string& appVersionText);

// The stored e-mail when there is one, else the organisation id (empty without a session).
QString profileAddress(const std::optional<std::string>& lastEmail, const std::string& orgId);
// The status chip's dot is the success colour for "auto" only.
bool statusDotIsSuccess(const std::string& status);
// The index of the status among the choices; none for a value outside them.
std::optional<int> statusChoiceIndex(const std::string& status);
// The status menu's failure, as the model answers it.
using model::kNotConnected;

struct ThemeOption {
  const char* value;
  const char* label;
};
// ("system", "System"), ("light", "Light"), ("dark", "Dark").
std::span<const ThemeOption> themeOptions();
// The stored theme, "system" when unset.
QString themeValue(const QString& stored);

// What a row of the account and about sections does.
enum class SettingsAction { logOut, removeKeys, deleteAccount, securityPage, protocolPage, help, copyDiagnostics };

struct SettingsRow {
  QString title;
  QString subtitle;  // empty: none
  QString control;   // the pill's label; empty for a page row
  bool danger = false;
  SettingsAction action = SettingsAction::logOut;
};
// Log out, log out and remove the keys, and for a customer deleting the account.
std::vector<SettingsRow> accountRows(model::Audience audience);
// The security and encryption pages, help and support, copying the diagnostics.
std::vector<SettingsRow> aboutRows();

// The web pages the sheet opens, https on the authority (host and port) of the deployment's
// sign-in issuer and API root. A configured address without a host gives an empty address.
struct SettingsAddresses {
  QUrl deleteAccount;  // the account host's "/account#delete"
  QUrl security;       // the service host's "/security"
  QUrl protocol;       // the service host's "/protocol"
};
SettingsAddresses settingsAddresses(const kit::AuthDeployment& deployment);

}  // namespace corvane::app::desktop
