// The console of a console program on Windows.
#include "platform/console.h"

#include <windows.h>

#include <cstdio>

namespace quensel::console {
namespace {

std::atomic<int>* interruptCounter = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  if (interruptCounter == nullptr) return FALSE;
  // Ctrl-C and Ctrl-Break are the program's to weigh; the console's close cannot be refused.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interruptCounter->fetch_add(1);
  return TRUE;
}

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool StandardInputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

void CountInterrupts(std::atomic<int>& interrupts) {
  interruptCounter = &interrupts;
  SetConsoleCtrlHandler(OnControl, TRUE);
  // The messages are UTF-8 (the bullets of the home warning).
  SetConsoleOutputCP(CP_UTF8);
}

std::optional<std::string> ReadLine() {
  std::string line;
  for (;;) {
    const int c = std::fgetc(stdin);
    if (c == EOF) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') return line;
    if (c != '\r') line += static_cast<char>(c);
  }
}

}  // namespace quensel::console
