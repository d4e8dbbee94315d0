#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/http/Bytes.h"

namespace corvane::app::kit {

// The application's small records in its settings: the device store's event log ("storeEvents",
// for the diagnostics text), the extra CA file ("extraCAFile"), the audience and the last e-mail
// address of the sign-in ("audience", "lastEmail") in the standard settings, and
// the push owner ("pushOwner") in the settings scope of the application group.
// None of them is a secret.
class UserDefaults {
 public:
  // The platform's own settings of the running application.
  UserDefaults();
  // Settings files in `folder` instead, for tests.
  explicit UserDefaults(std::filesystem::path folder);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  static constexpr std::size_t storeEventLimit = 10;

  // Appends "<UTC time> <event> (app <version>)", "?" standing in for an absent version, keeping
  // the 10 newest entries, oldest first.
  void logStoreEvent(const std::string& event, Date now, const std::optional<std::string>& appVersion);
  std::vector<std::string> storeEvents() const;

  // The mark of a sign-out whose stored tokens could not be cleared, by the name of the token store
  // (letters, digits, ".", "-" and "_"; std::invalid_argument for another name).
  void setSignedOutMark(const std::string& store, bool marked);
  bool hasSignedOutMark(const std::string& store) const;

  // The sign-in's audience as last chosen ("audience") and the work e-mail address of the last
  // sign-in attempt ("lastEmail"), in the standard settings; absent when never written or not a text.
  void setAudience(const std::string& audience);
  std::optional<std::string> audience() const;
  void setLastEmail(const std::string& email);
  std::optional<std::string> lastEmail() const;

  // Absent removes the value.
  void setPushOwner(const std::optional<std::string>& owner);
  std::optional<std::string> pushOwner() const;

  // This computer's device of each owner ("device:<store>") and the devices a reset of the owner's
  // store replaced that are still on the account ("replacedDevices:<store>"), by the owner's store
  // id (letters and digits; std::invalid_argument for another). They outlive the store: a store
  // that can no longer be read still names the device it held. An absent or empty value removes
  // the key; a stored id that is no device id reads as none.
  void setDeviceOf(const std::string& store, const std::optional<std::string>& device);
  std::optional<std::string> deviceOf(const std::string& store) const;
  void setReplacedDevices(const std::string& store, const std::vector<std::string>& devices);
  std::vector<std::string> replacedDevices(const std::string& store) const;

  // The extra CA file the application's connections trust beside the system's (a development
  // service's CA); it wins over CORVANE_EXTRA_CA_FILE. Absent or empty removes the value.
  void setExtraCAFile(const std::optional<std::string>& file);
  std::optional<std::string> extraCAFile() const;

  // The people this account marked as verified, each with the key text that was current then, under
  // "verified:" and the own user id ("%", "/" and "\\" percent-encoded, so that no two ids share a
  // key). Absent when nothing is stored or the stored value is not a map of texts.
  using VerifiedMarks = std::map<std::string, std::string>;
  std::optional<VerifiedMarks> verifiedMarks(const std::string& ownId) const;
  void setVerifiedMarks(const std::string& ownId, const VerifiedMarks& marks);

  // Removes every "draft:" key: older versions kept the composers' drafts here, in the clear (they
  // live in the sealed device store now). True when there was one.
  bool removeDrafts();
  // "gifFixtures": any text there opens every composer's GIF sheet at once (for demonstrations).
  std::optional<std::string> gifFixtures() const;

  struct Files;

 private:
  std::unique_ptr<Files> files_;
  mutable std::mutex lock_;
};

}  // namespace corvane::app::kit
