// corvane-devservice --port N --data DIR [options]: the local chat service over HTTPS and WSS
// (see server_options.h for the options and DevServer.h for what it serves). It prints
// "listening on https://127.0.0.1:{port}" once it takes requests and, with --seed demo,
// "demo ready: echo and mirror are connected" once the demo's people answer.
#include <QtCore/QCoreApplication>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "devservice/server/DevServer.h"
#include "devservice/server/server_options.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  auto options = corvane::devservice::server::parse_arguments(arguments);
  if (!options) {
    std::fprintf(stderr, "corvane-devservice: %s\nusage: corvane-devservice --port N --data DIR [--seed demo] [--trellan-projects slug=Name,...]\n",
                 options.error().c_str());
    return 2;
  }
  const std::string data = options->data.string();
  auto server = corvane::devservice::server::DevServer::start(std::move(*options));
  if (!server) {
    std::fprintf(stderr, "corvane-devservice: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("listening on https://127.0.0.1:%u\n", static_cast<unsigned>((*server)->port()));
  std::printf("issuer https://127.0.0.1:%u/api/auth, CA certificate %s/ca.pem, %zu steps replayed\n",
              static_cast<unsigned>((*server)->port()), data.c_str(), (*server)->chat().replayed());
  std::fflush(stdout);
  if (corvane::devservice::server::DemoSeed* demo = (*server)->demo()) {
    demo->on_ready([] {
      std::printf("demo ready: echo and mirror are connected\n");
      std::fflush(stdout);
    });
  }
  return application.exec();
}
