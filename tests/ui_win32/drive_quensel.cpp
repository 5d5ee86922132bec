// Drives Quensel.exe under Wine the way an operator would, by clicking its buttons, and
// takes a picture of every window on the way. Started inside a Wine desktop by
// scripts/test-windows.sh, against the simulated controller:
//   drive_quensel.exe QUENSEL_EXE WORK_FOLDER SHOTS_FOLDER SCENE
// SCENE "tour": the main window, About, Diagnosis, the Post-replacement question (No),
//   the gain dialog of the home position adjustment (cancelled), one backup run, and the
//   verify dialog against that backup, and the service report of that backup (the prefix has
//   no browser for it, so the window shows the report's path).
// SCENE "replaced": the Post-replacement question (Yes) and the Post-replacement dialog.
// SCENE "no-controller": no controller is present: the start-up message, the end, and the
//   reason on Quensel.exe's standard error (kept in WORK_FOLDER\stderr.txt).
// Exit code 0 when every step saw what it expected; each step is written to standard output.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::wstring kReplacedQuestion =
    L"Has the motor unit been replaced?\r\nSelect \"Yes\" to start the motor unit recognition "
    L"operation.";

DWORD quenselProcess = 0;
std::wstring shotsFolder;
int failures = 0;

// One line of the log: `line`, its "%s" (if any) replaced by `what`.
void Say(std::string_view line, const std::wstring& what = L"") {
  std::string text(line);
  if (const auto at = text.find("%s"); at != std::string::npos) {
    text.replace(at, 2, std::string(what.begin(), what.end()));
  }
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void Fail(const char* what, const std::wstring& detail = L"") {
  ++failures;
  std::printf("FAILED: %s %s\n", what, std::string(detail.begin(), detail.end()).c_str());
  std::fflush(stdout);
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = 20000) {
  const ULONGLONG until = GetTickCount64() + timeoutMs;
  while (GetTickCount64() < until) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

std::wstring TextOf(HWND hwnd) {
  wchar_t text[1024] = {};
  GetWindowTextW(hwnd, text, 1024);
  return text;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  return name;
}

// The visible dialogs of Quensel with this caption, newest first as the system lists them.
std::vector<HWND> Dialogs(const std::wstring& caption) {
  struct Search {
    const std::wstring* caption;
    std::vector<HWND> found;
  } search{&caption, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(hwnd, &process);
        if (process == quenselProcess && IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770" &&
            TextOf(hwnd) == *s->caption) {
          s->found.push_back(hwnd);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A dialog with this caption that is none of `known`.
HWND WaitForDialog(const std::wstring& caption, const std::set<HWND>& known = {}) {
  HWND found = nullptr;
  WaitUntil([&] {
    for (HWND hwnd : Dialogs(caption)) {
      if (!known.count(hwnd)) {
        found = hwnd;
        return true;
      }
    }
    return false;
  });
  if (found == nullptr) Fail("no window", caption);
  Sleep(400);  // let it paint
  return found;
}

bool Gone(HWND hwnd) { return !IsWindow(hwnd) || !IsWindowVisible(hwnd); }

void Click(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The text of a message box (its static control 0xFFFF).
std::wstring MessageText(HWND box) { return TextOf(GetDlgItem(box, 0xFFFF)); }

// The window as it is on the screen, frame included, as a 24-bit BMP file.
void Shoot(HWND hwnd, const std::wstring& name) {
  if (hwnd == nullptr) return;
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(300);
  RECT r;
  GetWindowRect(hwnd, &r);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);

  BITMAPINFOHEADER info{};
  info.biSize = sizeof(info);
  info.biWidth = w;
  info.biHeight = h;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const DWORD rowBytes = static_cast<DWORD>(((w * 3) + 3) & ~3);
  std::vector<char> pixels(rowBytes * static_cast<DWORD>(h));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), pixels.data(),
            reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  const std::wstring path = shotsFolder + L"\\" + name + L".bmp";
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(out, &file, sizeof(file), &written, nullptr);
  WriteFile(out, &info, sizeof(info), &written, nullptr);
  WriteFile(out, pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr);
  CloseHandle(out);
  Say("  picture %s", name);
}

void Expect(bool ok, const char* what, const std::wstring& detail = L"") {
  if (!ok) Fail(what, detail);
}

// Answers a message box with `button` after checking its text, taking its picture first.
void AnswerBox(const std::set<HWND>& known, const std::wstring& expectedText, int button,
               const std::wstring& shot) {
  HWND box = WaitForDialog(L"Quensel", known);
  if (box == nullptr) return;
  Expect(MessageText(box) == expectedText, "message text", MessageText(box));
  Say("  message box: %s", MessageText(box));
  Shoot(box, shot);
  Click(box, button);
  Expect(WaitUntil([&] { return Gone(box); }), "message box closes");
}

// A key stroke as the keyboard would deliver it to a control of the window.
void PressKey(HWND control, WPARAM key) {
  PostMessageW(control, WM_KEYDOWN, key, 1);
  PostMessageW(control, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

// Enter and Escape neither press OK nor cancel: the window is still there afterwards.
void EnterAndEscapeLeaveItOpen(HWND dialog, const char* what) {
  PressKey(GetDlgItem(dialog, IDOK), VK_RETURN);
  PressKey(GetDlgItem(dialog, IDOK), VK_ESCAPE);
  Sleep(500);
  Expect(!Gone(dialog), what);
}

// Whether the folder holds a file whose name matches `pattern` ("zlk-*-report.html").
bool HasFile(const std::wstring& folder, const std::wstring& pattern) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

void Tour(HWND main, const std::wstring& work) {
  Shoot(main, L"main-window");
  Say("Enter and Escape in the main window");
  EnterAndEscapeLeaveItOpen(main, "Enter or Escape closed the main window");

  Say("About box, from the window menu; Escape closes it");
  PostMessageW(main, WM_SYSCOMMAND, 0x0010, 0);
  HWND about = WaitForDialog(L"Quensel", {main});
  Shoot(about, L"about");
  PressKey(GetDlgItem(about, IDOK), VK_ESCAPE);
  Expect(WaitUntil([&] { return Gone(about); }), "Escape closes the About box");

  Say("Diagnosis");
  Click(main, 1003);
  AnswerBox({main},
            L"This operation diagnoses the actuator state.\r\n"
            L"Make sure that the actuator is connected to the controller.",
            IDOK, L"message-diagnosis");
  AnswerBox({main}, L"Motor unit of this actuator can be replaced.", IDOK, L"message-replaceable");

  Say("Post-replacement, answered No");
  Click(main, 1001);
  AnswerBox({main}, kReplacedQuestion, IDNO, L"message-replaced-question");

  Say("Home position adjustment: the gain dialog, cancelled");
  Click(main, 1002);
  HWND origin = WaitForDialog(L"Home position adjustment");
  Shoot(origin, L"home-adjustment");
  SendMessageW(GetDlgItem(origin, 1016), BM_SETCHECK, BST_CHECKED, 0);
  Click(origin, 1012);
  HWND gain = WaitForDialog(L"");
  Shoot(gain, L"gain-entry");
  Click(gain, IDCANCEL);
  Expect(WaitUntil([&] { return Gone(gain); }), "gain dialog closes");
  Expect(WaitUntil([&] { return IsWindowEnabled(GetDlgItem(origin, 1012)) != FALSE; }),
         "start button enabled again after the cancelled gain entry");
  Click(origin, IDOK);
  Expect(WaitUntil([&] { return Gone(origin); }), "home position adjustment closes");

  Say("Pre-replacement: one backup run");
  Click(main, 1000);
  HWND before = WaitForDialog(L"Pre-replacement procedure");
  Shoot(before, L"pre-replacement");
  EnterAndEscapeLeaveItOpen(before, "Enter or Escape closed the Pre-replacement dialog");
  Click(before, 1002);
  // Handled right after the start: the close command is refused while the backup runs.
  PostMessageW(before, WM_SYSCOMMAND, SC_CLOSE, 0);
  Expect(WaitUntil([&] { return TextOf(GetDlgItem(before, 1002)) == L"Complete!"; }, 30000),
         "backup completes", TextOf(GetDlgItem(before, 1002)));
  Expect(IsWindowEnabled(GetDlgItem(before, 1002)) == FALSE, "start button stays disabled");
  Expect(IsWindowEnabled(GetDlgItem(before, IDOK)) != FALSE, "OK enabled after the run");
  Expect(SendMessageW(GetDlgItem(before, 1005), PBM_GETPOS, 0, 0) == 112,
         "progress bar at its end position");
  Expect(!Gone(before), "the close command during the run was refused");
  Shoot(before, L"pre-replacement-complete");
  PostMessageW(before, WM_SYSCOMMAND, SC_CLOSE, 0);
  Expect(WaitUntil([&] { return Gone(before); }),
         "the close command closes the dialog after the run");

  Say("Verify against zlk.ini, from the window menu: the fresh backup, every register equal");
  PostMessageW(main, WM_SYSCOMMAND, 0x0020, 0);
  HWND verify = WaitForDialog(L"Verify against zlk.ini");
  Expect(IsWindowEnabled(GetDlgItem(verify, 1025)) == FALSE, "no report to save before a check");
  Click(verify, 1022);
  Expect(WaitUntil([&] { return !TextOf(GetDlgItem(verify, 1023)).empty(); }),
         "the check ends with a summary");
  Expect(TextOf(GetDlgItem(verify, 1023)).rfind(L"All 80 registers equal zlk.ini", 0) == 0,
         "every register equals the fresh backup", TextOf(GetDlgItem(verify, 1023)));
  Expect(SendMessageW(GetDlgItem(verify, 1024), LVM_GETITEMCOUNT, 0, 0) == 80,
         "one row per register");
  Expect(IsWindowEnabled(GetDlgItem(verify, 1025)) != FALSE, "the report can be saved");
  Shoot(verify, L"verify-backup");
  Click(verify, IDOK);
  Expect(WaitUntil([&] { return Gone(verify); }), "the verify dialog closes");

  Say("Service report, from the window menu: written into zlk-history, its path shown");
  PostMessageW(main, WM_SYSCOMMAND, 0x0030, 0);
  HWND box = WaitForDialog(L"Quensel", {main});
  if (box != nullptr) {
    Expect(MessageText(box).rfind(L"The service report is written as\r\n", 0) == 0,
           "the box names the report written", MessageText(box));
    Say("  message box: %s", MessageText(box));
    Click(box, IDOK);
    Expect(WaitUntil([&] { return Gone(box); }), "message box closes");
  }
  Expect(HasFile(work + L"\\zlk-history", L"zlk-*-report.html"), "the report lies in zlk-history");
}

void Replaced(HWND main) {
  Say("Post-replacement, answered Yes, on a new unit");
  Click(main, 1001);
  AnswerBox({main}, kReplacedQuestion, IDYES, L"message-replaced-question-yes");
  HWND after = WaitForDialog(L"Post-replacement procedure");
  Shoot(after, L"post-replacement");
  Click(after, IDOK);
  Expect(WaitUntil([&] { return Gone(after); }), "post-replacement closes");
}

// The first `limit` bytes of a file, as text.
std::string ReadFileText(const std::wstring& path, DWORD limit = 4096) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text(limit, '\0');
  DWORD got = 0;
  if (!ReadFile(file, text.data(), limit, &got, nullptr)) got = 0;
  CloseHandle(file);
  text.resize(got);
  return text;
}

// No controller: the message owned by no window, then the end, and the reason on standard
// error.
void NoController(HWND box, HANDLE process, const std::wstring& errorFile) {
  Expect(MessageText(box) == L"Controller is not connected, or several controllers are connected.",
         "the start-up message", MessageText(box));
  Expect(GetWindow(box, GW_OWNER) == nullptr, "the start-up message has no owner");
  Click(box, IDOK);
  Expect(WaitForSingleObject(process, 15000) == WAIT_OBJECT_0, "Quensel.exe ends after it");
  const std::string errors = ReadFileText(errorFile);
  Say("standard error: %s", std::wstring(errors.begin(), errors.end()));
  Expect(errors.find("Looking for the controller failed: no device USB\\VID_1D7A&PID_3100 is "
                     "present") != std::string::npos,
         "the reason reaches standard error");
}

}  // namespace

// The entry point that -municode links against; no header declares it.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    std::printf(
        "usage: drive_quensel QUENSEL_EXE WORK_FOLDER SHOTS_FOLDER tour|replaced|no-controller\n");
    return 2;
  }
  const std::wstring exe = argv[1];
  const std::wstring work = argv[2];
  shotsFolder = argv[3];
  const std::wstring scene = argv[4];

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // Quensel.exe's standard error goes to a file, where its diagnostic lines can be read.
  const std::wstring errorFile = work + L"\\stderr.txt";
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  HANDLE errors = CreateFileW(errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inheritable, CREATE_ALWAYS, 0, nullptr);
  if (errors != INVALID_HANDLE_VALUE) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = errors;
  }
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"\"" + exe + L"\"";
  const BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, work.c_str(), &startup, &process);
  if (errors != INVALID_HANDLE_VALUE) CloseHandle(errors);
  if (!started) {
    std::printf("FAILED: cannot start Quensel.exe (error %lu)\n", GetLastError());
    return 1;
  }
  quenselProcess = process.dwProcessId;
  Say("Quensel.exe started; waiting for its main window");
  HWND main = WaitForDialog(L"Quensel");
  if (main != nullptr && scene == L"no-controller") {
    NoController(main, process.hProcess, errorFile);
  } else if (main != nullptr) {
    if (scene == L"tour") {
      Tour(main, work);
    } else {
      Replaced(main);
    }
    Say("Closing the main window");
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  const DWORD waited = WaitForSingleObject(process.hProcess, 15000);
  Expect(waited == WAIT_OBJECT_0, "Quensel.exe ends when its main window closes");
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("%s\n", failures == 0 ? "DRIVE PASSED" : "DRIVE FAILED");
  return failures == 0 ? 0 : 1;
}
