/*
 * Backs the terminal with the process's own console: terminal checks and line reading go to the
 * platform console layer, text goes straight to stdout or stderr, and interrupts are counted in
 * one file-wide counter.
 */
#include <atomic>
#include <cstdio>

#include "platform/console.h"
#include "tools/quensel-cli/terminal.h"

namespace quensel::cli {
namespace {
// Shared by every ConsoleTerminal: each constructor hands it to the console layer, and Interrupts
// only reads it.
std::atomic<int> interrupts{0};
}  // namespace

ConsoleTerminal::ConsoleTerminal() { console::CountInterrupts(interrupts); }
bool ConsoleTerminal::InputIsTerminal() { return console::StandardInputIsTerminal(); }
bool ConsoleTerminal::ErrorIsTerminal() { return console::StandardErrorIsTerminal(); }
std::optional<std::string> ConsoleTerminal::ReadLine() { return console::ReadLine(); }
void ConsoleTerminal::Error(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}
void ConsoleTerminal::Output(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
int ConsoleTerminal::Interrupts() { return interrupts.load(); }

}  // namespace quensel::cli
