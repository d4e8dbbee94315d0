/*
 * Builds the tests' GIF by handing size, frame count and delay unchanged to the shared picture
 * helper.
 */
#include "app/desktop/components/tests/FakeComponentModel.h"

#include "app/model/testing/picture_bytes.h"

namespace corvane::app::desktop::testing {

QByteArray gifBytesForTesting(int width, int height, int frames, int delayHundredths) {
  return model::testing::gifPicture(width, height, frames, delayHundredths);
}

}  // namespace corvane::app::desktop::testing
