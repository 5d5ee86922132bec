#pragma once

#include <string_view>

namespace quensel {

// Where the program says why something failed, for a support person: one line per
// failure (what was tried, on which port or path, why). The operator's message boxes are
// unchanged by it. Standard error on Linux, so a desktop launch leaves it in the journal.
// The system's logs write each line with its control characters escaped
// (platform/escaped_text.h), so callers pass outside texts (paths, names, identities) as
// they are, and a line is never more than one line.
class DiagnosticLog {
 public:
  virtual ~DiagnosticLog() = default;
  virtual void Line(std::string_view text) = 0;

  // A log that keeps nothing, for code run where no one will read it.
  static DiagnosticLog& Discard() {
    static class : public DiagnosticLog {
     public:
      void Line(std::string_view) override {}
    } discard;
    return discard;
  }
};

}  // namespace quensel
