#pragma once
// The home window's sheets: a new conversation, the settings and a room's customisation, made by
// one factory and shown window-modal over the home window.
#include <functional>
#include <optional>
#include <string>

#include <QSize>

#include "app/desktop/components/WindowNavigator.h"

class QDialog;
class QWidget;

namespace corvane::app::desktop {

enum class HomeSheetKind { newConversation, settings, customize };

struct HomeSheetRequest {
  HomeSheetKind kind = HomeSheetKind::newConversation;
  std::string roomId;  // the room a customisation is for; empty otherwise
  // A new-conversation sheet calls this with the room it created or chose: the home window closes
  // the sheet and opens that room.
  std::function<void(const std::string& roomId)> created;
  // The page a settings sheet opens at.
  SettingsPage settingsPage = SettingsPage::home;
};

// Makes the sheet, unopened, as a child of `parent`; null: nothing is shown.
using HomeSheetFactory = std::function<QDialog*(const HomeSheetRequest& request, QWidget* parent)>;

// The least size a sheet is shown at: 460 × 520 for a new conversation; none for a customisation
// or the settings, which size themselves.
std::optional<QSize> homeSheetMinimumSize(HomeSheetKind kind);

}  // namespace corvane::app::desktop
