/*
 * Wires the model, its adapters and the view factories into one function that builds a HomeView.
 * The parts, the shell adapter and the reply channel are set up once; each call of the returned
 * function then wraps the model in fresh adapters, packs them into contexts and hands HomeView
 * factories rather than finished views. Conversations and sheets are therefore built later, when
 * HomeView asks for a room or a sheet. The contexts are copied into those factories, though some
 * of their members are bare pointers to objects owned elsewhere.
 */
#include "app/desktop/shell/HomeScreen.h"

#include <QDialog>
#include <QSettings>
#include <utility>

#include "app/desktop/conversation/AppModelComposer.h"
#include "app/desktop/conversation/AppModelConversation.h"
#include "app/desktop/conversation/AppModelHistory.h"
#include "app/desktop/conversation/Composer.h"
#include "app/desktop/conversation/ConversationContext.h"
#include "app/desktop/conversation/MessageList.h"
#include "app/desktop/conversation/ReplyChannel.h"
#include "app/desktop/conversation/RoomView.h"
#include "app/desktop/lock/AppModelKeys.h"
#include "app/desktop/lock/KeysView.h"
#include "app/desktop/rooms/AppModelRoomSheets.h"
#include "app/desktop/rooms/CustomizeView.h"
#include "app/desktop/rooms/NewRoomView.h"
#include "app/desktop/rooms/RoomInfoView.h"
#include "app/desktop/settings/AppModelSettings.h"
#include "app/desktop/settings/SettingsView.h"
#include "app/desktop/shell/AppModelShell.h"
#include "app/desktop/shell/HomeSheets.h"
#include "app/desktop/shell/HomeView.h"
#include "app/desktop/shell/RoomListView.h"

namespace corvane::app::desktop {
namespace {

// A new settings sheet, at the page asked for.
QDialog* settingsSheet(const SettingsContext& settings, const HomeScreenParts& parts,
                       const KeysBanner::SheetFactory& keysSheets, SettingsPage page, QWidget* parent) {
  SettingsSheetSetup setup{.settings = settings,
                           .lock = parts.appLock,
                           .timers = parts.timers.get(),
                           .addresses = settingsAddresses(parts.deployment),
                           .readAppearance = [] { return QSettings().value(QStringLiteral("appearance")).toString(); },
                           .writeAppearance =
                               [apply = parts.applyAppearance](const QString& appearance) {
                                 // Stored before it is applied, so a read of the setting during
                                 // the apply call already gets the new value.
                                 QSettings().setValue(QStringLiteral("appearance"), appearance);
                                 // The applier is optional, and calling an empty std::function
                                 // throws.
                                 if (apply) apply(appearance);
                               },
                           .keysSheets = keysSheets,
                           .helpPage = parts.helpPage};
  auto* sheet = new SettingsView(std::move(setup), parent);
  // A settings sheet already on screen does not come through here: HomeView::openSettings turns
  // its page directly.
  sheet->openPage(page);
  return sheet;
}

// A new conversation and a room's customisation are the room sheets; settings the settings sheet.
HomeSheetFactory homeSheets(RoomSheetsContext rooms, SettingsContext settings,
                            std::shared_ptr<const HomeScreenParts> parts, KeysBanner::SheetFactory keysSheets) {
  // Captured by value because the function outlives this call; the shared pointer keeps the parts
  // alive for settings sheets made much later.
  return [rooms, settings, parts, keysSheets](const HomeSheetRequest& request, QWidget* parent) -> QDialog* {
    switch (request.kind) {
      case HomeSheetKind::newConversation: return new NewRoomView(rooms, request.created, parent);
      case HomeSheetKind::customize: return new CustomizeView(rooms, request.roomId, parent);
      case HomeSheetKind::settings:
        return settingsSheet(settings, *parts, keysSheets, request.settingsPage, parent);
    }
    // The switch has no default, so compilers can warn when a new kind lacks a case.
    // HomeView::presentSheet returns early on null.
    return nullptr;
  };
}

}  // namespace

HomeFactory makeHomeScreen(HomeScreenParts parts) {
  // Must come before the move below, which empties `parts`. Every window made by the returned
  // function shares this adapter.
  if (!parts.shell) parts.shell = std::make_shared<AppModelShell>(parts.model, parts.facts);
  auto shared = std::make_shared<HomeScreenParts>(std::move(parts));
  // Only the returned function owns the channel. Message lists and composers get a bare pointer,
  // so a copy of that function has to live as long as the screens it made.
  auto replies = std::make_shared<ReplyChannel>();
  return [shared, replies](QWidget* parent) -> QWidget* {
    // Copy from `p`, never move: the next call and the settings sheets read the same parts.
    HomeScreenParts& p = *shared;

    MessageListContext history{.model = std::make_shared<AppModelHistory>(p.model, p.facts),
                               .components = p.components,
                               .replies = replies.get()};

    // The composer's `now` is the monotonic clock, unlike the conversation's, which is the wall
    // clock: a change of system time must not stretch or cut a wait.
    ComposerContext composer{.model = {},
                             .components = p.components,
                             .pool = p.pool,
                             .timers = p.timers.get(),
                             .replies = replies.get(),
                             .defaults = p.defaults,
                             .now = p.monotonicNow,
                             .pickFiles = fileDialogPicker(p.components.pickerFolders)};

    // Copied into both the room info sheet's factory and the home sheets, so all of them share one
    // adapter.
    const RoomSheetsContext rooms{.model = std::make_shared<AppModelRoomSheets>(p.model, p.facts),
                                  .components = p.components};

    ConversationContext conversation{.model = std::make_shared<AppModelConversation>(p.model, p.facts),
                                     .components = p.components,
                                     .history = messageListFactory(std::move(history)),
                                     .composer = appModelComposerFactory(p.model, p.facts, std::move(composer)),
                                     .roomInfo = [rooms](const std::string& roomId, QWidget* sheetParent) -> QDialog* {
                                       return new RoomInfoView(rooms, roomId, sheetParent);
                                     },
                                     .navigator = p.commands,
                                     .now = p.now,
                                     .monotonicNow = p.monotonicNow};

    const SettingsContext settings{.model = std::make_shared<AppModelSettings>(p.model, p.facts, p.now, p.defaults),
                                   .components = p.components};

    // The keys sheet, as the room list's banner and the settings open it.
    KeysBanner::SheetFactory keysSheets = keysSheetFactory(
        KeysContext{std::make_shared<AppModelKeys>(p.model, p.facts), &p.main, p.timers.get(), p.components.appearance});

    RoomListSetup list{*p.shell, p.main, p.components.model, p.now};
    list.keysSheets = keysSheets;
    // Filled by position, so the order must match HomeSetup's members. The shell, timers and
    // appearance are dereferenced here and must not be null.
    return new HomeView(HomeSetup{*p.shell,
                                  *p.timers,
                                  p.main,
                                  p.components,
                                  p.commands,
                                  roomListFactory(std::move(list), *p.components.appearance),
                                  [conversation](const std::string& roomId, QWidget* detailParent) -> QWidget* {
                                    // HomeView asks for a view whenever the shown room changes:
                                    // opening a, then b, then a again makes three.
                                    return new RoomView(conversation, roomId, detailParent);
                                  },
                                  homeSheets(rooms, settings, shared, keysSheets)},
                        parent);
  };
}

}  // namespace corvane::app::desktop
