/*
 * Tells HomeView::presentSheet how small a sheet may get: a new conversation's own 500 × 400
 * minimum would become 500 × 520.
 */
#include "app/desktop/shell/HomeSheets.h"

namespace corvane::app::desktop {

std::optional<QSize> homeSheetMinimumSize(HomeSheetKind kind) {
  switch (kind) {
    case HomeSheetKind::newConversation: return QSize(460, 520);
    case HomeSheetKind::customize:
    case HomeSheetKind::settings: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace corvane::app::desktop
