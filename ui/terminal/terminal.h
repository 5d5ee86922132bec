#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quensel::cli {

// The terminal quensel-cli runs at: its standard streams, whether a person sits at them,
// and Ctrl-C. Tests put a script in its place.
class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual bool InputIsTerminal() = 0;
  virtual bool ErrorIsTerminal() = 0;
  // A line typed; nullopt at the end of input or at Ctrl-C.
  virtual std::optional<std::string> ReadLine() = 0;
  virtual void Error(std::string_view text) = 0;   // standard error, as given
  virtual void Output(std::string_view text) = 0;  // standard output, as given
  // How many Ctrl-C have come so far.
  virtual int Interrupts() = 0;
};

// The process's own terminal; Ctrl-C is only counted from its construction on.
class ConsoleTerminal final : public Terminal {
 public:
  ConsoleTerminal();
  bool InputIsTerminal() override;
  bool ErrorIsTerminal() override;
  std::optional<std::string> ReadLine() override;
  void Error(std::string_view text) override;
  void Output(std::string_view text) override;
  int Interrupts() override;
};

}  // namespace quensel::cli
