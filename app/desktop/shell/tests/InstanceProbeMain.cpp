// A stand-in for the program's launch in the one-instance tests: `probe SERVER [ARGUMENT...]`
// claims the instance on the socket SERVER as the program does. Handed off it prints "handed-off"
// and exits 0; running, it prints "listening", then one line per callback ("callback URL") and per
// other request ("shown URL") until it is ended.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/desktop/shell/SingleInstance.h"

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
  std::vector<std::string> arguments{argv[0]};
  for (int index = 2; index < argc; ++index) arguments.emplace_back(argv[index]);

  corvane::app::kit::CallbackListener listener(corvane::app::desktop::kAppScheme, server);
  const auto role = corvane::app::desktop::claimInstance(
      listener, arguments, [&server](const std::string& url) { return corvane::app::kit::handOffCallback(url, server); });
  if (role == corvane::app::desktop::InstanceRole::handedOff) {
    printProbeLine("handed-off");
    return 0;
  }
  listener.expect("s1", [](std::string url) { printProbeLine("callback " + url); }, [] {});
  listener.onUnclaimed([](std::string url) { printProbeLine("shown " + url); });
  printProbeLine("listening");
  return QCoreApplication::exec();
}
