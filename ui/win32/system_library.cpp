#include "ui/win32/system_library.h"

namespace quensel::win32ui {

FARPROC SystemFunction(const wchar_t* library, const char* name) {
  // From the system directory only, never from the working directory or beside the program.
  HMODULE module = GetModuleHandleW(library);
  if (module == nullptr) module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

}  // namespace quensel::win32ui
