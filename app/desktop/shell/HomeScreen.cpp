#include "app/desktop/shell/HomeScreen.h"

#include <utility>

#include "app/desktop/conversation/AppModelComposer.h"
#include "app/desktop/conversation/AppModelConversation.h"
#include "app/desktop/conversation/AppModelHistory.h"
#include "app/desktop/conversation/Composer.h"
#include "app/desktop/conversation/ConversationContext.h"
#include "app/desktop/conversation/MessageList.h"
#include "app/desktop/conversation/ReplyChannel.h"
#include "app/desktop/conversation/RoomView.h"
#include "app/desktop/settings/AppModelSettings.h"
#include "app/desktop/settings/SettingsStandInSheet.h"
#include "app/desktop/shell/HomeSheets.h"
#include "app/desktop/shell/HomeView.h"
#include "app/desktop/shell/RoomListView.h"

namespace corvane::app::desktop {

HomeFactory makeHomeScreen(HomeScreenParts parts) {
  auto shared = std::make_shared<HomeScreenParts>(std::move(parts));
  auto replies = std::make_shared<ReplyChannel>();
  return [shared, replies](QWidget* parent) -> QWidget* {
    HomeScreenParts& p = *shared;

    MessageListContext history;
    history.model = std::make_shared<AppModelHistory>(p.model, p.facts, p.main);
    history.components = p.components;
    history.replies = replies.get();

    ComposerContext composer;
    composer.components = p.components;
    composer.pool = &p.pool;
    composer.timers = p.timers.get();
    composer.replies = replies.get();
    composer.defaults = p.defaults;
    composer.now = p.now;

    ConversationContext conversation;
    conversation.model = std::make_shared<AppModelConversation>(p.model, p.facts);
    conversation.components = p.components;
    conversation.history = messageListFactory(std::move(history));
    conversation.composer = appModelComposerFactory(p.model, p.facts, std::move(composer));
    conversation.navigator = p.commands;
    conversation.now = p.now;

    SettingsContext settings;
    settings.model = std::make_shared<AppModelSettings>(p.model, p.facts, p.now);
    settings.components = p.components;
    // The settings sheet lists the settings pages; the other sheets are placeholders still.
    HomeSheetFactory sheets = [settings](const HomeSheetRequest& request, QWidget* sheetParent) -> QDialog* {
      if (request.kind == HomeSheetKind::settings) return new SettingsStandInSheet(settings, {}, sheetParent);
      return placeholderHomeSheet(request, sheetParent);
    };

    RoomListSetup list{p.model, p.main, p.components.model, p.now};
    return new HomeView(HomeSetup{p.model,
                                  *p.timers,
                                  p.main,
                                  p.components,
                                  p.commands,
                                  roomListFactory(std::move(list), *p.components.appearance),
                                  [conversation](const std::string& roomId, QWidget* detailParent) -> QWidget* {
                                    return new RoomView(conversation, roomId, detailParent);
                                  },
                                  std::move(sheets)},
                        parent);
  };
}

}  // namespace corvane::app::desktop
