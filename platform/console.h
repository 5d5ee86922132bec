#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace quensel {

// What a console program needs of the terminal it may run at. Defined once per operating
// system, in its folder under platform/.
namespace console {

bool StandardInputIsTerminal();
bool StandardErrorIsTerminal();

// From now on a write to a standard stream that nobody reads any more (a pipe whose reader
// has gone, a closed console) fails instead of ending the program: a run that overrode the
// controller's parameters must still reach its end and put them back. Called first in main.
void KeepRunningWhenOutputIsGone();

// `text` on standard output or standard error, as given, at once; dropped when nobody reads
// it any more.
void WriteOutput(std::string_view text);
void WriteError(std::string_view text);

// Ctrl-C (and the console's close) from now on only counts up `interrupts`: the program
// decides when it may stop. A blocking ReadLine returns at the interrupt.
void CountInterrupts(std::atomic<int>& interrupts);

// One line typed on standard input, without its end; nullopt at the end of input or when
// an interrupt came while waiting.
std::optional<std::string> ReadLine();

}  // namespace console
}  // namespace quensel
