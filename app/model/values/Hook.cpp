#include "app/model/values/Hook.h"

#include "app/model/values/StrictJson.h"

namespace corvane::app::model {

namespace {

Decoded<Hook> readHook(const strict::Json& value) {
  strict::ObjectReader in(value, "hook");
  Hook hook;
  hook.id = in.string("id");
  hook.name = in.string("name");
  hook.botUser = in.string("botUser");
  hook.createdBy = in.optString("createdBy");
  hook.createdAt = in.optString("createdAt");
  return in.finish(std::move(hook));
}

Decoded<std::vector<Hook>> readHookList(const strict::Json& value) {
  strict::ObjectReader in(value, "hook list");
  std::vector<Hook> hooks = in.objectList<Hook>("hooks", readHook);
  return in.finish(std::move(hooks));
}

Decoded<std::string> readCreatedHook(const strict::Json& value) {
  strict::ObjectReader in(value, "created hook");
  std::string path = in.string("path");
  return in.finish(std::move(path));
}

}  // namespace

Decoded<std::vector<Hook>> decodeHookList(std::string_view text) {
  return strict::decodeText<std::vector<Hook>>(text, readHookList);
}

Decoded<std::string> decodeCreatedHookPath(std::string_view text) {
  return strict::decodeText<std::string>(text, readCreatedHook);
}

}  // namespace corvane::app::model
