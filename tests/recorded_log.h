#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/diagnostic_log.h"

namespace quensel::testing {

// Keeps every diagnostic line, for tests that read what a support person would.
class RecordedLog : public DiagnosticLog {
 public:
  void Line(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

}  // namespace quensel::testing
