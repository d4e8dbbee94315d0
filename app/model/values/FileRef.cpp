/*
 * Converts an attachment reference between its JSON text and FileRef. All six keys are read as
 * required and all six are written, so a decoded reference can be handed back complete. The reader
 * and writer sit in a named namespace, not an anonymous one, which lets other record code embed a
 * file reference.
 */
#include "app/model/values/FileRef.h"

#include "app/model/values/RecordJson.h"

namespace corvane::app::model {

namespace records {

Decoded<FileRef> readFileRef(const strict::Json& value) {
  strict::ObjectReader in(value, "file reference");
  FileRef file;
  file.fileId = in.string("fileId");
  file.key = in.string("key");
  file.sha256 = in.string("sha256");
  file.name = in.string("name");
  file.size = in.int64("size");
  file.type = in.string("type");
  return in.finish(std::move(file));
}

strict::OrderedJson writeFileRef(const FileRef& file) {
  // The order of these assignments is the order of the keys in the written text.
  strict::OrderedJson out = strict::OrderedJson::object();
  out["fileId"] = file.fileId;
  out["key"] = file.key;
  out["sha256"] = file.sha256;
  out["name"] = file.name;
  out["size"] = file.size;
  out["type"] = file.type;
  return out;
}

}  // namespace records

std::string FileRef::json() const { return strict::dump(records::writeFileRef(*this)); }

Decoded<FileRef> decodeFileRef(std::string_view text) {
  return strict::decodeText<FileRef>(text, records::readFileRef);
}

}  // namespace corvane::app::model
