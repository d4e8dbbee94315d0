// Operations that their own features fill; until then they return at once.
#include "app/model/AppModel.h"

namespace corvane::app::model {

async::Task<void> AppModel::loadMembers(std::string) { co_return; }

}  // namespace corvane::app::model
