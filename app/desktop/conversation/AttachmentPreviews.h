#pragma once
// The files of attachment previews. Each preview gets a fresh private folder (0700) under the
// user's runtime folder (else the cache folder), never the shared temporary folder; the file is
// created new with mode 0600 and goes, with its folder, when the preview closes. Nothing here runs
// a file or hands it to another program.
#include <expected>
#include <string>

#include <QByteArray>
#include <QString>

namespace corvane::app::desktop {

// The attachment's name as a file name: every "/", NUL and other control character becomes "_";
// a name over 255 bytes (UTF-8) is cut between characters to fit, keeping its extension; a name
// left empty, "." or ".." becomes "attachment". The file made is the file of exactly that name.
QString previewFileName(const std::string& name);

class AttachmentPreviews {
 public:
  // Previews go into folders under `base`; the default is the runtime (else cache) location.
  explicit AttachmentPreviews(QString base = defaultBase());

  // Writes the bytes and returns the file's path, or the sentence that says why it failed (what
  // was created is removed again).
  std::expected<QString, QString> write(const QByteArray& bytes, const std::string& name) const;
  // Removes a preview file this object wrote, and its folder.
  void remove(const QString& path) const;

  const QString& base() const { return base_; }
  static QString defaultBase();

 private:
  QString base_;
};

}  // namespace corvane::app::desktop
