#pragma once
// For tests of a reader that must answer as another one does: the same value, or the same failure
// text, for the same input.
#include <string>

#include <gtest/gtest.h>

#include "app/model/values/DecodeError.h"

namespace corvane::app::model::testing {

template <class T>
void expectSameDecoding(const std::string& text, const Decoded<T>& read, const Decoded<T>& want) {
  ASSERT_EQ(read.has_value(), want.has_value()) << text << "\n  read: " << (read ? "a value" : read.error().message)
                                                << "\n  want: " << (want ? "a value" : want.error().message);
  if (want) {
    EXPECT_EQ(*read, *want) << text;
  } else {
    EXPECT_EQ(read.error().message, want.error().message) << text;
  }
}

}  // namespace corvane::app::model::testing
