#pragma once

#include <string>

namespace quensel::testing_support {

// The rules file under test: the one named on the command line (an installed copy), or
// the source tree's.
const std::string& RuleFilePath();

}  // namespace quensel::testing_support
