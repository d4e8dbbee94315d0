/*
 * Switches the login item on and off against real files in a temporary folder and reads the
 * resulting entry back. The helpers before the fixture parse that text without help from
 * LoginItem, so a quoting mistake cannot cancel itself out. place() says where the entry goes and
 * what it starts, and entry() derives the file's path from it. One test uses the standard place
 * instead, with the environment pointed at the temporary folder so that the user's own autostart
 * folder stays untouched.
 */
#include "app/platform/LoginItem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/platform/tests/PlatformFixture.h"

namespace corvane::app::platform {
namespace {

// Sets an environment variable for one test and puts back what was there.
class ScopedLoginEnvironment {
 public:
  ScopedLoginEnvironment(const char* name, const std::string& value) : name_(name) {
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // returned. An unset variable leaves previous_ empty, which the destructor tells apart from
    // one set to the empty text.
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedLoginEnvironment() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedLoginEnvironment(const ScopedLoginEnvironment&) = delete;
  ScopedLoginEnvironment& operator=(const ScopedLoginEnvironment&) = delete;

 private:
  // Kept as a bare pointer, so the name must outlive this object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> previous_;
};

// A file that cannot be opened reads as the empty text, so a missing entry shows up as a failed
// comparison in the caller.
std::string loginEntryFileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program an Exec value with one quoted argument starts, read back by the Desktop Entry rules:
// the string value's escapes first, then the quoting, then the doubled percent sign.
std::string programOfExec(const std::string& exec) {
  std::string value;
  // Undoes the string escapes. A backslash in a path is escaped twice, once by each layer: four in
  // the file become two here and one after the second loop.
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size()) {
      const char next = exec[++i];
      value += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
    } else {
      value += exec[i];
    }
  }
  // A failed expectation does not stop the function. The second loop's bounds keep it within the
  // text even when the value is shorter than two characters.
  EXPECT_TRUE(value.size() >= 2 && value.front() == '"' && value.back() == '"') << value;
  std::string program;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    // The bound of two keeps the closing quote from being taken as the escaped character.
    if (value[i] == '\\' && i + 2 < value.size()) {
      program += value[++i];
    } else if (value[i] == '%') {
      // Only a doubled percent sign is literal; a lone one starts a field code.
      EXPECT_TRUE(i + 2 < value.size() && value[i + 1] == '%') << "a field code in " << value;
      // Steps over the first percent sign and keeps the second, so "100%% chat" gives "100% chat".
      program += value[++i];
    } else {
      program += value[i];
    }
  }
  return program;
}

std::string loginEntryExecValue(const std::string& entry) {
  std::istringstream lines(entry);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind from position 0 matches only at the start of the line, and 5 is the length of "Exec=".
    // The first such line wins; without one the result is empty.
    if (line.rfind("Exec=", 0) == 0) return line.substr(5);
  }
  return {};
}

class LoginItemTest : public ::testing::Test {
 protected:
  // Names a folder that does not exist yet, so the tests that enable the item also show that its
  // parent folders get created.
  LoginItemPlace place(const std::string& program = "/usr/bin/corvane-chat") const {
    return LoginItemPlace{temp.path() / "config" / "autostart", program};
  }
  std::filesystem::path entry() const { return place().autostartFolder / LoginItem::entryName; }

  testing::TempFolder temp;
};

TEST_F(LoginItemTest, EnablingWritesTheEntryAndDisablingRemovesIt) {
  EXPECT_FALSE(LoginItem::isEnabled(place()));
  LoginItem::setEnabled(true, place());
  EXPECT_TRUE(LoginItem::isEnabled(place()));
  EXPECT_FALSE(LoginItem::needsApproval(place()));
  EXPECT_EQ(loginEntryFileText(entry()), "[Desktop Entry]\nType=Application\nName=Corvane Chat\nExec=\"/usr/bin/corvane-chat\"\n");
  // Switching on while already on must take the new program, as after the application has moved.
  LoginItem::setEnabled(true, place("/opt/corvane/bin/corvane-chat"));  // replaces the entry
  EXPECT_EQ(loginEntryExecValue(loginEntryFileText(entry())), "\"/opt/corvane/bin/corvane-chat\"");
  LoginItem::setEnabled(false, place());
  EXPECT_FALSE(LoginItem::isEnabled(place()));
  EXPECT_FALSE(std::filesystem::exists(entry()));
  LoginItem::setEnabled(false, place());  // nothing to remove is no error
  // is_empty throws for a missing folder, so this also requires the autostart folder to outlive
  // its entry.
  EXPECT_TRUE(std::filesystem::is_empty(place().autostartFolder));  // no temporary file left behind
}

TEST_F(LoginItemTest, TheStandardPlaceFollowsXDGConfigHome) {
  // The two guards in this test nest: the later one saves the value set here, and as destructors
  // run in reverse order, the value from before the test is restored last.
  const ScopedLoginEnvironment config("XDG_CONFIG_HOME", (temp.path() / "config").string());
  const LoginItemPlace standard = LoginItemPlace::standard();
  EXPECT_EQ(standard.autostartFolder, temp.path() / "config" / "autostart");
  EXPECT_FALSE(standard.program.empty());
  LoginItem::setEnabled(true);
  EXPECT_TRUE(std::filesystem::exists(entry()));
  EXPECT_TRUE(LoginItem::isEnabled());
  LoginItem::setEnabled(false);
  EXPECT_FALSE(LoginItem::isEnabled());

  // A relative value is not a config folder: the home's .config is.
  const ScopedLoginEnvironment relative("XDG_CONFIG_HOME", "relative/config");
  // Checks just the last two folder names, so the result does not depend on whose home the test
  // runs in.
  EXPECT_EQ(LoginItemPlace::standard().autostartFolder.filename(), "autostart");
  EXPECT_EQ(LoginItemPlace::standard().autostartFolder.parent_path().filename(), ".config");
}

TEST_F(LoginItemTest, EntriesSwitchedOffReadAsDisabled) {
  struct Case {
    const char* text;
    bool enabled;
  };
  // Beyond the two keys that switch an entry off, the cases cover spaces around the equals sign, a
  // commented-out key, and a key in another group, which must not count.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=x\n", true},
      {"[Desktop Entry]\nType=Application\nHidden=true\nExec=x\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n", false},
      {"[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\n# Hidden=true\n", true},
      {"[Desktop Entry]\nExec=x\n[Desktop Action quit]\nHidden=true\n", true},
  };
  // Needed because an ofstream creates files but not their folders.
  std::filesystem::create_directories(place().autostartFolder);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The temporary stream truncates the previous case's text and closes at the end of the
    // statement, so the whole entry is on disk before isEnabled reads it.
    std::ofstream(entry()) << cases[i].text;
    EXPECT_EQ(LoginItem::isEnabled(place()), cases[i].enabled) << "case " << i;
    EXPECT_FALSE(LoginItem::needsApproval(place())) << "case " << i;
  }
}

TEST_F(LoginItemTest, ProgramPathsAreQuotedForTheExecKey) {
  const std::string programs[] = {
      "/home/ann/Corvane Chat/bin/corvane-chat",
      "/opt/100% chat/corvane-chat",
      "/opt/it's \"quoted\" $HOME `x` back\\slash/corvane-chat",
  };
  const bool haveValidator = std::system("command -v desktop-file-validate > /dev/null 2>&1") == 0;
  for (const auto& program : programs) {
    SCOPED_TRACE(program);
    LoginItem::setEnabled(true, place(program));
    const std::string text = loginEntryFileText(entry());
    // A round trip instead of a fixed text: any correct escaping passes, as long as it leads back
    // to the same program.
    EXPECT_EQ(programOfExec(loginEntryExecValue(text)), program);
    if (!haveValidator) continue;
    // The odd program paths are inside the entry's text, so the shell sees only the entry's own
    // path here. Error output is merged in to reach the buffer below.
    const std::string command = "desktop-file-validate '" + entry().string() + "' 2>&1";
    FILE* validator = ::popen(command.c_str(), "r");
    ASSERT_NE(validator, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, validator) != nullptr) output += buffer;
    EXPECT_EQ(::pclose(validator), 0) << output;
    EXPECT_EQ(output, "");
  }
  // Skips only after the loop, so the round trips are checked even where the validator is missing.
  if (!haveValidator) GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup.sh installs it)";
}

TEST_F(LoginItemTest, AFolderThatCannotBeMadeFailsWithTheSystemsText) {
  // A file where the config folder should be: no user, root included, can make a folder in it.
  std::ofstream(temp.path() / "config") << "not a folder";
  try {
    LoginItem::setEnabled(true, place());
    ADD_FAILURE() << "the entry was written";
  } catch (const LoginItemError& error) {
    // Compares with strerror's own text, which keeps the check independent of the system's
    // language.
    EXPECT_NE(std::string(error.what()).find(std::strerror(ENOTDIR)), std::string::npos) << error.what();
  }
  EXPECT_FALSE(LoginItem::isEnabled(place()));
  // An entry that is a folder cannot be removed as a file.
  std::filesystem::remove(temp.path() / "config");
  // The inner folder matters: std::filesystem::remove would delete an empty folder without
  // complaint, but fails on one with content.
  std::filesystem::create_directories(entry() / "inside");
  EXPECT_FALSE(LoginItem::isEnabled(place()));
  EXPECT_THROW(LoginItem::setEnabled(false, place()), LoginItemError);
  // An entry that would start nothing is never written.
  EXPECT_THROW(LoginItem::setEnabled(true, LoginItemPlace{temp.path() / "other", ""}), LoginItemError);
  // The empty program has to be refused before anything is created, so not even the folder may
  // exist.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "other"));
}

}  // namespace
}  // namespace corvane::app::platform
