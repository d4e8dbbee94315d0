#pragma once
// What the help screens read and call: the help desk's operations, the support address, the
// service's site (for articles' links and images), an article image's fetch and the desktop's
// opening of outside addresses. The program answers it from AppModel (AppModelHelp), tests with a
// scripted help service whose calls they hold and release.
#include <memory>
#include <optional>
#include <string>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/desktop/components/NotNull.h"
#include "app/help/HelpDesk.h"
#include "app/help/HelpLinks.h"
#include "app/kit/http/Bytes.h"

namespace corvane::app::look {
class CurrentAppearance;
}

namespace corvane::app::desktop::help {

class HelpScreenModel {
 public:
  virtual ~HelpScreenModel() = default;

  virtual const app::help::HelpDesk& desk() const = 0;
  virtual std::string supportEmail() const = 0;
  virtual app::help::HelpSite site() const = 0;
  // The bytes of an article's image at an absolute https address on the site, without
  // authorisation or redirects, at most 5 MiB; nothing on any failure.
  virtual async::Task<std::optional<kit::Bytes>> fetchImage(std::string url) = 0;
  // An http, https or mailto address for the desktop's browser or mail program.
  virtual void openExternal(const std::string& url) = 0;

 protected:
  HelpScreenModel() = default;
  HelpScreenModel(const HelpScreenModel&) = default;
  HelpScreenModel& operator=(const HelpScreenModel&) = default;
};

// What every help screen is built with; all of it outlives the screens.
struct HelpContext {
  std::shared_ptr<HelpScreenModel> model = {};
  NotNull<async::Executor> main;       // the main thread's executor
  NotNull<async::TimerSource> timers;  // the search's wait
  NotNull<const look::CurrentAppearance> appearance;
  NotNull<async::Executor> pool;  // articles read and pictures decoded
};

}  // namespace corvane::app::desktop::help
