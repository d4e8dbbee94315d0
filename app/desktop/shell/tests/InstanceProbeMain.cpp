// A stand-in for the program's launch in the one-instance tests: `probe SERVER [--stores FOLDER]
// [ARGUMENT...]` claims the instance on the socket SERVER as the program does, holding the lock of
// the stores' FOLDER when given. Handed off it prints "handed-off" and exits 0; refused because
// another process holds the stores it prints "already-running" and exits 1; running, it prints
// "listening", then one line per callback ("callback URL") and per other request ("shown URL")
// until it is ended.
#include <QCoreApplication>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/shell/SingleInstance.h"
#include "app/kit/secrets/StoreFolderLock.h"

namespace {

void printProbeLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  const std::string server = argv[1];
  int next = 2;
  std::optional<corvane::app::kit::StoreFolderLock> stores;
  bool holdsStores = true;
  if (argc > 3 && std::string(argv[2]) == "--stores") {
    stores = corvane::app::kit::StoreFolderLock::take(argv[3]);
    holdsStores = stores.has_value();
    next = 4;
  }
  std::vector<std::string> arguments{argv[0]};
  for (int index = next; index < argc; ++index) arguments.emplace_back(argv[index]);

  corvane::app::kit::CallbackListener listener(corvane::app::desktop::kAppScheme, server);
  const auto role = corvane::app::desktop::claimInstance(
      listener, arguments,
      [&server](const std::string& url) { return corvane::app::kit::handOffCallback(url, server); }, holdsStores);
  if (role == corvane::app::desktop::InstanceRole::handedOff) {
    printProbeLine("handed-off");
    return 0;
  }
  if (role == corvane::app::desktop::InstanceRole::alreadyRunning) {
    printProbeLine("already-running");
    return 1;
  }
  listener.expect("s1", [](std::string url) { printProbeLine("callback " + url); }, [] {});
  listener.onUnclaimed([](std::string url) { printProbeLine("shown " + url); });
  printProbeLine("listening");
  return QCoreApplication::exec();
}
