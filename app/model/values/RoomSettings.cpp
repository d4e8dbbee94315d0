/*
 * Turns room settings from JSON text into a RoomSettings value and back. For decoding,
 * decodeRoomSettings hands readSettings to strict::decodeText, and readSettings hands readProject
 * on for the elements of "projects". The fields are read without a check after each one, because
 * the ObjectReader remembers the first failure and finish settles the outcome.
 */
#include "app/model/values/RoomSettings.h"

#include "app/model/values/StrictJson.h"

namespace corvane::app::model {

namespace {

Decoded<RoomSettings::Project> readProject(const strict::Json& value) {
  strict::ObjectReader in(value, "project");
  RoomSettings::Project project;
  project.slug = in.string("slug");
  project.name = in.string("name");
  return in.finish(std::move(project));
}

Decoded<RoomSettings> readSettings(const strict::Json& value) {
  strict::ObjectReader in(value, "room settings");
  RoomSettings settings;
  settings.aiContext = in.string("aiContext");
  settings.trellan = in.optStringList("trellan");
  settings.trellanProjects = in.optStringList("trellanProjects");
  settings.trellanAvailable = in.optBool("trellanAvailable");
  settings.projects = in.optObjectList<RoomSettings::Project>("projects", readProject);
  return in.finish(std::move(settings));
}

}  // namespace

std::string RoomSettings::json() const {
  strict::OrderedJson out = strict::OrderedJson::object();
  out["aiContext"] = aiContext;
  // The test is on the optional, not on the list: a present but empty list is still written, as
  // [], and decodes to an empty list again instead of an absent one.
  if (trellan) out["trellan"] = *trellan;
  if (trellanProjects) out["trellanProjects"] = *trellanProjects;
  if (trellanAvailable) out["trellanAvailable"] = *trellanAvailable;
  if (projects) {
    strict::OrderedJson list = strict::OrderedJson::array();
    for (const Project& project : *projects)
      list.push_back(strict::OrderedJson{{"slug", project.slug}, {"name", project.name}});
    out["projects"] = std::move(list);
  }
  return strict::dump(out);
}

Decoded<RoomSettings> decodeRoomSettings(std::string_view text) {
  return strict::decodeText<RoomSettings>(text, readSettings);
}

}  // namespace corvane::app::model
