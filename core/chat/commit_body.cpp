/*
 * Copies a commit's parts into a JSON tree of its own, leaving the caller's structures as they
 * were.
 */
#include "chat/commit_body.h"

#include "keys/base64.h"

namespace corvane::chat {

// Nothing is checked or merged here: two envelopes for the same user and generation become two
// entries.
void envelope_json_value(const SealedRoomKey& envelope, json::Value::Array& list) {
  json::Value::Object object;
  object.emplace("user", envelope.user);
  object.emplace("version", envelope.version);
  object.emplace("generation", envelope.generation);
  object.emplace("sealed", keys::to_b64url(envelope.sealed));
  list.emplace_back(std::move(object));
}

json::Value commit_body_json(const CommitBodyParts& body) {
  json::Value::Object object;
  object.emplace("commit", keys::to_b64url(body.commit));
  object.emplace("groupInfo", keys::to_b64url(body.group_info));
  // An absent part leaves its key out instead of writing null; one that is present but empty still
  // gets its key.
  if (body.group_info0) object.emplace("groupInfo0", keys::to_b64url(*body.group_info0));
  if (body.welcome) object.emplace("welcome", keys::to_b64url(*body.welcome));

  json::Value::Array key_records;
  key_records.reserve(body.key_records.size());
  for (const crypto::Bytes& record : body.key_records) key_records.emplace_back(keys::to_b64url(record));
  object.emplace("keyRecords", std::move(key_records));

  // The shared helper appends in place, so entries keep the order of the body's envelopes.
  json::Value::Array envelopes;
  envelopes.reserve(body.envelopes.size());
  for (const SealedRoomKey& envelope : body.envelopes) envelope_json_value(envelope, envelopes);
  object.emplace("envelopes", std::move(envelopes));
  return object;
}

}  // namespace corvane::chat
