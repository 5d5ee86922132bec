#pragma once

// A diagnostic log that keeps its lines, so a test can say which failure was told and how.
#include <string>
#include <string_view>
#include <vector>

#include "platform/diagnostic_log.h"

namespace quensel::testing {

class RecordingLog : public DiagnosticLog {
 public:
  void Line(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

}  // namespace quensel::testing
