#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace quensel {

// What a console program needs of the terminal it may run at. Defined once per operating
// system, in its folder under platform/.
namespace console {

bool StandardInputIsTerminal();
bool StandardErrorIsTerminal();

// Ctrl-C (and the console's close) from now on only counts up `interrupts`: the program
// decides when it may stop. A blocking ReadLine returns at the interrupt.
void CountInterrupts(std::atomic<int>& interrupts);

// One line typed on standard input, without its end; nullopt at the end of input or when
// an interrupt came while waiting.
std::optional<std::string> ReadLine();

}  // namespace console
}  // namespace quensel
