// Stand-ins for the members loader and the people reload, until they land beside this code.
#include "app/model/AppModel.h"

namespace corvane::app::model {

async::Task<void> AppModel::loadMembers(std::string) { co_return; }

async::Task<void> AppModel::reloadPeople() { co_return; }

}  // namespace corvane::app::model
