/*
 * Fetches "/people" under the session scope, decodes the answer and swaps a whole new map, keyed
 * by user id, into the directory, where photo versions are then looked up.
 */
#include "app/model/features/PeopleRoster.h"

#include <map>
#include <utility>

#include "app/model/PresenceBoard.h"
#include "app/model/RoomDirectory.h"
#include "app/model/ServiceRequest.h"

namespace corvane::app::model {

async::Task<void> PeopleRoster::reload() {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  kit::Bytes answer;
  try {
    answer = co_await scope->guard(jsonRequest(access_.transport, "GET", "/people"));
  } catch (...) {
    // The people shown stay as they are.
    co_return;
  }
  Decoded<People> decoded = decodePeople({reinterpret_cast<const char*>(answer.data()), answer.size()});
  // An answer that does not decode ends here, before people or presence are touched.
  if (!decoded) co_return;
  std::map<std::string, Person> people;
  // The first entry of a user counts.
  for (Person& person : decoded->people) people.emplace(person.userId, std::move(person));
  directory_.people.set(std::move(people));
  // This must follow the set: presence is checked against the directory, which has to hold the new
  // people by then.
  presence_.forgetUnknownPresence(directory_);
}

std::optional<std::int64_t> PeopleRoster::avatarVersion(const std::string& user) const {
  const std::map<std::string, Person>& people = directory_.people.get();
  const auto found = people.find(user);
  return found != people.end() ? found->second.avatar : std::nullopt;
}

}  // namespace corvane::app::model
