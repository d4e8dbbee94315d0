#include "app/bridge/SocketOrder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::app::bridge {
namespace {

class QuietSocket final : public NativeSocket {
 public:
  void send(const std::string&) override {}
};

// A case is a line of steps, separated by ";":
//   "ask A"        socket A asks for an open (opens are numbered 1, 2, ... in the order asked)
//   "open N yes"   open N reaches the core now ("no": it is refused)
//   "close A yes"  A closes and its close reaches the core ("no": it does not)
//   "shutdown"     the session shuts down
//   "opened yes"   an open reached the core since the last shutdown ("no": none did)
struct Case {
  const char* name;
  const char* steps;
};

void play(const Case& each) {
  SCOPED_TRACE(each.name);
  std::map<std::string, std::shared_ptr<NativeSocket>> sockets{{"A", std::make_shared<QuietSocket>()},
                                                               {"B", std::make_shared<QuietSocket>()}};
  std::vector<std::pair<SocketOrder::Ticket, std::shared_ptr<NativeSocket>>> opens;
  SocketOrder order;
  std::istringstream steps(each.steps);
  std::string step;
  while (std::getline(steps, step, ';')) {
    SCOPED_TRACE(step);
    std::istringstream words(step);
    std::string verb, what, answer;
    words >> verb >> what >> answer;
    if (verb == "ask") {
      opens.emplace_back(order.ask(), sockets.at(what));
    } else if (verb == "open") {
      const auto& [ticket, socket] = opens.at(std::stoul(what) - 1);
      EXPECT_EQ(order.admit(ticket, socket), answer == "yes");
    } else if (verb == "close") {
      EXPECT_EQ(order.close(*sockets.at(what)), answer == "yes");
    } else if (verb == "shutdown") {
      order.shutdown();
    } else if (verb == "opened") {
      EXPECT_EQ(order.openedSinceShutdown(), what == "yes");
    } else {
      FAIL() << "unknown step";
    }
  }
}

TEST(SocketOrder, OpensAndClosesReachTheCoreOnlyInTheOrderTheyWereAskedFor) {
  const Case cases[] = {
      {"one socket, in order", "ask A; open 1 yes; close A yes; close A no"},
      {"a newer socket's open reached the core first", "ask A; ask B; open 2 yes; open 1 no; close A no; close B yes"},
      {"both reach the core in the order asked", "ask A; ask B; open 1 yes; open 2 yes; close A no; close B yes"},
      {"closed before its open reached the core", "ask A; close A no; open 1 no"},
      {"a close voids only its own socket's opens", "ask A; ask B; close A no; open 2 yes; open 1 no"},
      {"the held socket closes while a newer open waits", "ask A; open 1 yes; ask B; close A yes; open 2 yes"},
      {"one socket reconnecting", "ask A; open 1 yes; close A yes; ask A; open 2 yes; close A yes"},
      {"one socket's overlapping opens: the newer one counts", "ask A; ask A; open 2 yes; open 1 no; close A yes"},
      {"a close of a socket whose open never came", "ask A; open 1 yes; close B no; close A yes"},
  };
  for (const Case& each : cases) play(each);
}

TEST(SocketOrder, AShutdownVoidsTheOpensAskedBeforeItAndDropsTheHeldSocket) {
  const Case cases[] = {
      {"asked before, reaching the core after", "ask A; shutdown; open 1 no; close A no; opened no"},
      {"held at the shutdown", "ask A; open 1 yes; opened yes; shutdown; opened no; close A no"},
      {"asked after it", "ask A; open 1 yes; shutdown; ask B; open 2 yes; opened yes; close B yes"},
      {"a close before it does not outlive it", "ask A; close A no; shutdown; ask A; open 2 yes"},
  };
  for (const Case& each : cases) play(each);
}

TEST(SocketOrder, CountsShutdowns) {
  SocketOrder order;
  EXPECT_EQ(order.shutdowns(), 0U);
  order.shutdown();
  order.shutdown();
  EXPECT_EQ(order.shutdowns(), 2U);
}

}  // namespace
}  // namespace corvane::app::bridge
