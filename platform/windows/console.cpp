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

// Through the C library, which ends each line as a console and a redirected file expect.
void WriteTo(DWORD which, std::FILE* stream, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;  // no stream at all
  std::fwrite(text.data(), 1, text.size(), stream);
  // A broken pipe or a closed console fails the write, and the buffer is let go with it.
  std::fflush(stream);
  std::clearerr(stream);
}

}  // namespace

bool StandardInputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

// Windows raises no signal for a write that nobody reads: WriteFile fails with
// ERROR_NO_DATA or ERROR_BROKEN_PIPE, and WriteTo drops the text.
void KeepRunningWhenOutputIsGone() {}

void WriteOutput(std::string_view text) { WriteTo(STD_OUTPUT_HANDLE, stdout, text); }
void WriteError(std::string_view text) { WriteTo(STD_ERROR_HANDLE, stderr, text); }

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
