#include "ui/win32/system_library.h"

#include <string>

namespace quensel::win32ui {

FARPROC SystemFunction(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  if (module == nullptr) {
    // By its full path in the system directory, never from the working directory or beside
    // the program; this works on every Windows the program runs on, unlike the search flags.
    wchar_t directory[MAX_PATH];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(directory, length) + L"\\" + library;
    module = LoadLibraryW(path.c_str());
  }
  return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

}  // namespace quensel::win32ui
