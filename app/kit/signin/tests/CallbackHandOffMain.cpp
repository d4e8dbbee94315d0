// The second instance the browser starts: hands its callback URL to the running one and exits.
#include <QCoreApplication>

#include "app/kit/signin/CallbackHandOff.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) return 2;
  return corvane::app::kit::handOffCallback(argv[1], argv[2]) ? 0 : 1;
}
