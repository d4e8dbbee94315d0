/*
 * Pins down three things about a connecting device: the exact text of its connect and renew
 * proofs, the time window a proof must fall in, and how its query string is read. The tests call
 * the functions directly with literal input and need no running service. Edge cases sit in tables,
 * and a failure names the row index or the query, so a new case is one more row.
 */
#include "devservice/logic/proofs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::devservice {
namespace {

std::string text(const crypto::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Proofs, NameTheirPurposeOnTheFirstLine) {
  // The parts are joined by single line feeds with none at the end, and the time is plain decimal,
  // so -5 keeps its minus sign.
  EXPECT_EQ(text(connect_proof("corvane", "device-1", 1700000000000)),
            "corvane-chat connect v1\ncorvane\ndevice-1\n1700000000000");
  EXPECT_EQ(text(renew_proof("corvane", "device-1", -5)), "corvane-chat renew v1\ncorvane\ndevice-1\n-5");
}

TEST(Proofs, TimeWindowHoldsOverTheWholeRange) {
  struct Case {
    std::int64_t time;
    std::int64_t now;
    std::int64_t window;
    bool ok;
  };
  // A negative window acts like zero: with now 100 and window -5, time 100 passes and 99 does not.
  // The INT64 rows have distances that a plain signed subtraction cannot hold. INT64_MIN lies 2^63
  // from 0, one more than the largest window, so it is refused, while INT64_MIN + 1 just fits.
  const Case cases[] = {
      {100, 100, 0, true},
      {99, 100, 1, true},
      {101, 100, 1, true},
      {98, 100, 1, false},
      {102, 100, 1, false},
      {100, 100, -5, true},
      {99, 100, -5, false},
      {INT64_MIN, INT64_MAX, INT64_MAX, false},
      {INT64_MAX, INT64_MIN, INT64_MAX, false},
      {0, INT64_MAX, INT64_MAX, true},
      {INT64_MIN, 0, INT64_MAX, false},
      {INT64_MIN + 1, 0, INT64_MAX, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(proof_time_ok(c.time, c.now, c.window), c.ok) << "case " << i;
  }
}

TEST(ConnectQuery, ReadsTheThreeValues) {
  const auto query = read_connect_query("device=device-1&ts=1700000000000&sig=abc_-");
  ASSERT_TRUE(query);
  EXPECT_EQ(query->device, "device-1");
  EXPECT_EQ(query->time, 1700000000000);
  EXPECT_EQ(query->signature, "abc_-");

  // Keys may come in another order, and an unknown one such as "extra" is passed over.
  const auto reordered = read_connect_query("sig=s&extra=1&ts=-7&device=d");
  ASSERT_TRUE(reordered);
  EXPECT_EQ(reordered->device, "d");
  EXPECT_EQ(reordered->time, -7);
}

TEST(ConnectQuery, RefusesWhatDoesNotRead) {
  const char* queries[] = {
      "",
      "device=d&ts=1",                          // no signature
      "device=d&device=e&ts=1&sig=s",           // a value given twice
      "device=d&ts=+1&sig=s",                   // sign other than "-"
      "device=d&ts=1x&sig=s",                   // trailing characters
      "device=d&ts=&sig=s",                     // empty time
      "device=d&ts=9223372036854775808&sig=s",  // beyond 64 bits
      "device=d&ts= 1&sig=s",
  };
  for (const char* query : queries) EXPECT_FALSE(read_connect_query(query)) << query;
}

}  // namespace
}  // namespace corvane::devservice
