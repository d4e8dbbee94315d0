#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvane::app::platform {

// A login item that could not be changed; the text is the system's.
class LoginItemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the login item lives and what it starts.
struct LoginItemPlace {
  std::filesystem::path autostartFolder;
  std::string program;

  // $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset or not absolute) and this process's
  // own program.
  static LoginItemPlace standard();
};

// Starting the application at login, as an XDG autostart entry "com.corvane.chat.desktop". Each
// member reads the folder anew; nothing is cached.
class LoginItem {
 public:
  static constexpr const char* entryName = "com.corvane.chat.desktop";

  // The entry exists and says neither "Hidden=true" nor "X-GNOME-Autostart-enabled=false".
  static bool isEnabled(const LoginItemPlace& place = LoginItemPlace::standard());
  // An autostart entry needs nobody's approval.
  static bool needsApproval(const LoginItemPlace& place = LoginItemPlace::standard());
  // true writes the entry (atomically, replacing one that is there), false removes it; throws
  // LoginItemError with the system's text when the folder or the file cannot be changed.
  static void setEnabled(bool enabled, const LoginItemPlace& place = LoginItemPlace::standard());

  // The entry's text for a program: Type, Name and Exec, the program quoted as the Desktop Entry
  // rules ask.
  static std::string entryText(const std::string& program);
  // The program as one quoted Exec argument, escaped for the Exec rules and then for the string
  // value it sits in.
  static std::string quotedExecArgument(const std::string& program);
};

}  // namespace corvane::app::platform
