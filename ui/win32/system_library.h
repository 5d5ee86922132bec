#pragma once

#include <windows.h>

namespace quensel::win32ui {

// A function of a system library that the first window does not need, found when it is first
// asked for. Linked in the ordinary way, such a library is loaded, with every library it
// needs in turn, before the first window appears (comdlg32 alone brings shell32, shlwapi,
// shcore, winspool and compstui). Null when the library or the function is missing.
// The library stays loaded for the rest of the process.
FARPROC SystemFunction(const wchar_t* library, const char* name);

template <typename Function>
Function* SystemFunctionOf(const wchar_t* library, const char* name) {
  // The one cast from the untyped address that GetProcAddress gives, through void(*)(), the
  // type the compiler accepts as standing for any function.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  auto* untyped = reinterpret_cast<void (*)()>(SystemFunction(library, name));
  return reinterpret_cast<Function*>(
      untyped);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

}  // namespace quensel::win32ui
