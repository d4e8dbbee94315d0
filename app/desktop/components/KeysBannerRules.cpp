/*
 * Maps each keys state to the fixed texts and symbol the banner shows; the views point at string
 * literals, so they stay valid for the whole run.
 */
#include "app/desktop/components/KeysBannerRules.h"

namespace corvane::app::desktop {

KeysBannerContent keysBannerContent(bridge::KeysNeed keys) {
  switch (keys) {
    case bridge::KeysNeed::link:
      return {"Link this device",
              "Approve it from another device where you use Corvane Chat, or use your recovery key.",
              "iphone.and.arrow.forward"};
    case bridge::KeysNeed::recoveryKey:
      return {"Save your recovery key", "If you lose all your devices, it's the only way back into your messages.",
              "key.fill"};
    case bridge::KeysNeed::upgrade:
      return {"Save your new recovery key",
              "Your account moves to newer keys. Your other devices link again afterwards.", "key.fill"};
    // Without a `default`, compilers can warn when a new state has no case.
    case bridge::KeysNeed::ready: break;
  }
  return {"", "", "key.fill"};
}

}  // namespace corvane::app::desktop
