#include "app/platform/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

namespace corvane::app::platform {

namespace {

std::string_view trimmedEntryText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Reads "Hidden" and "X-GNOME-Autostart-enabled" of the [Desktop Entry] group; true when neither
// switches the entry off.
bool entrySwitchedOn(std::istream& in) {
  bool inMainGroup = false;
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view text = trimmedEntryText(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      inMainGroup = text == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimmedEntryText(text.substr(0, equals));
    const std::string_view value = trimmedEntryText(text.substr(equals + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

}  // namespace

LoginItemPlace LoginItemPlace::standard() {
  std::filesystem::path config;
  if (const char* home = std::getenv("XDG_CONFIG_HOME"); home != nullptr && home[0] == '/') {
    config = home;
  } else {
    config = std::filesystem::path(QDir::homePath().toStdString()) / ".config";
  }
  std::string program;
  if (QCoreApplication::instance() != nullptr) program = QCoreApplication::applicationFilePath().toStdString();
  return LoginItemPlace{config / "autostart", std::move(program)};
}

std::string LoginItem::quotedExecArgument(const std::string& program) {
  std::string text = "\"";
  for (const char c : program) {
    switch (c) {
      // Inside a quoted argument these four take a backslash; the backslash itself is then
      // doubled again as the string value's escape.
      case '"':
      case '`':
      case '$':
        text += "\\\\";
        text += c;
        break;
      case '\\':
        text += "\\\\\\\\";
        break;
      // A literal percent sign is doubled, or it would read as a field code.
      case '%':
        text += "%%";
        break;
      // Line breaks and tabs cannot stand in a value as they are.
      case '\n':
        text += "\\n";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\r':
        text += "\\r";
        break;
      default:
        text += c;
    }
  }
  text += '"';
  return text;
}

std::string LoginItem::entryText(const std::string& program) {
  return "[Desktop Entry]\nType=Application\nName=Corvane Chat\nExec=" + quotedExecArgument(program) + "\n";
}

bool LoginItem::isEnabled(const LoginItemPlace& place) {
  const std::filesystem::path file = place.autostartFolder / entryName;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  std::ifstream in(file);
  if (!in) return false;
  return entrySwitchedOn(in);
}

bool LoginItem::needsApproval(const LoginItemPlace&) { return false; }

void LoginItem::setEnabled(bool enabled, const LoginItemPlace& place) {
  const std::filesystem::path file = place.autostartFolder / entryName;
  std::error_code error;
  if (!enabled) {
    std::filesystem::remove(file, error);
    if (error) throw LoginItemError(error.message());
    return;
  }
  if (place.program.empty()) throw LoginItemError("No program to start at login");
  std::filesystem::create_directories(place.autostartFolder, error);
  if (error) throw LoginItemError(error.message());
  QSaveFile out(QString::fromStdString(file.string()));
  if (!out.open(QIODevice::WriteOnly)) throw LoginItemError(out.errorString().toStdString());
  const std::string text = entryText(place.program);
  if (out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !out.commit()) {
    throw LoginItemError(out.errorString().toStdString());
  }
}

}  // namespace corvane::app::platform
