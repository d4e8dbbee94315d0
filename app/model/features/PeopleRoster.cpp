#include "app/model/features/PeopleRoster.h"

#include <map>
#include <utility>

#include "app/model/AppModel.h"

namespace corvane::app::model {

async::Task<void> PeopleRoster::reload() {
  const std::shared_ptr<SessionScope> scope = model_.scope();
  kit::Bytes answer;
  try {
    answer = co_await scope->guard(model_.apiRequest("GET", "/people"));
  } catch (...) {
    // The people shown stay as they are.
    co_return;
  }
  Decoded<People> decoded = decodePeople({reinterpret_cast<const char*>(answer.data()), answer.size()});
  if (!decoded) co_return;
  std::map<std::string, Person> people;
  // The first entry of a user counts.
  for (Person& person : decoded->people) people.emplace(person.userId, std::move(person));
  model_.directory(PartsKey{}).people.set(std::move(people));
  model_.presenceBoard(PartsKey{}).forgetUnknownPresence(model_.directory());
}

std::optional<std::int64_t> PeopleRoster::avatarVersion(const std::string& user) const {
  const std::map<std::string, Person>& people = model_.people();
  const auto found = people.find(user);
  return found != people.end() ? found->second.avatar : std::nullopt;
}

}  // namespace corvane::app::model
