// The yardstick for Quensel.exe's start-up: the least a Win32 program does to put a dialog
// on the screen, a dialog resource with one label and one button. bench/windows/
// startup_wine.sh times it beside Quensel.exe under Wine, and beside the same program built
// with Quensel.exe's manifest (bench/windows/CMakeLists.txt).
#include <windows.h>

namespace {

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return static_cast<int>(DialogBoxParamW(instance, MAKEINTRESOURCEW(1), nullptr, DialogProc, 0));
}
