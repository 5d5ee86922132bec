// The emulated devices live in a umockdev testbed, which only a process running under the
// umockdev preload can see: this binary re-executes itself under it first. Usage:
//   udev_rule_tests [gtest options] [RULES_FILE]
// RULES_FILE defaults to the source tree's rule; give the installed one to check that.
#include <gtest/gtest.h>

#include <cstdio>

#include "rule_file_path.h"
#include "sim/usb/preload.h"

namespace {
std::string g_ruleFile = QUENSEL_UDEV_RULE_SOURCE;
}

const std::string& quensel::testing_support::RuleFilePath() { return g_ruleFile; }

int main(int argc, char** argv) {
  if (!quensel::sim::usb::EnsurePreload(argv)) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [gtest options] [RULES_FILE]\n", argv[0]);
    return 2;
  }
  if (argc == 2) g_ruleFile = argv[1];
  std::printf("Rules file: %s\n", g_ruleFile.c_str());
  return RUN_ALL_TESTS();
}
