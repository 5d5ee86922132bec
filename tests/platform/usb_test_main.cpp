// The emulated USB controller lives in a umockdev testbed, which only a process running
// under the umockdev preload can see: this binary re-executes itself under it first.
#include <gtest/gtest.h>

#include "sim/usb/preload.h"

int main(int argc, char** argv) {
  if (!quensel::sim::usb::EnsurePreload(argv)) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
