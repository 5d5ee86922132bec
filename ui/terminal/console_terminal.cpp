#include <atomic>

#include "platform/console.h"
#include "ui/terminal/terminal.h"

namespace quensel::cli {
namespace {
std::atomic<int> interrupts{0};
}  // namespace

ConsoleTerminal::ConsoleTerminal() { console::CountInterrupts(interrupts); }
bool ConsoleTerminal::InputIsTerminal() { return console::StandardInputIsTerminal(); }
bool ConsoleTerminal::ErrorIsTerminal() { return console::StandardErrorIsTerminal(); }
std::optional<std::string> ConsoleTerminal::ReadLine() { return console::ReadLine(); }
// A reader that has gone (`| head`, a closed terminal) loses the text, never the run.
void ConsoleTerminal::Error(std::string_view text) { console::WriteError(text); }
void ConsoleTerminal::Output(std::string_view text) { console::WriteOutput(text); }
int ConsoleTerminal::Interrupts() { return interrupts.load(); }

}  // namespace quensel::cli
