/*
 * The Win32 main window, a thin view over MainWindowFrame. DoModal lets the frame run its start-up
 * check before the dialog exists, and OnMessage hands the buttons and window-menu commands to the
 * frame. The frame calls back through the MainWindowView methods to show message boxes and to run
 * the procedure, About and verify dialogs modal to this window. The window itself owns only the
 * two icons: it loads them once, draws the big one when minimised and destroys them with the
 * object.
 */
#include "ui/win32/main_window.h"

#include "platform/browser.h"
#include "platform/run_names.h"
#include "ui/service_report/service_report_file.h"
#include "ui/templates.h"
#include "ui/win32/about_dialog.h"
#include "ui/win32/message_box.h"
#include "ui/win32/procedure_dialog.h"
#include "ui/win32/verify_dialog.h"

namespace quensel::win32ui {
namespace {

namespace ids = ::quensel::ui;

// The window menu's own items; the system reserves the low four bits of a window-menu
// command.
constexpr UINT kAboutCommand = 0x0010;
constexpr UINT kVerifyCommand = 0x0020;
constexpr UINT kServiceReportCommand = 0x0030;

HICON LoadApplicationIcon(int metricX, int metricY) {
  return static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(ids::kIconApplication),
                                       IMAGE_ICON, GetSystemMetrics(metricX),
                                       GetSystemMetrics(metricY), LR_DEFAULTCOLOR));
}

}  // namespace

CVelmoraDlg::CVelmoraDlg(Session& session)
    : ModalDialog(ids::kTemplateMain, true), frame_(session, *this) {}

CVelmoraDlg::~CVelmoraDlg() {
  if (bigIcon_ != nullptr) DestroyIcon(bigIcon_);
  if (smallIcon_ != nullptr) DestroyIcon(smallIcon_);
}

INT_PTR CVelmoraDlg::DoModal(HWND owner) {
  if (!frame_.OnInit()) return IDOK;
  return ModalDialog::DoModal(owner);
}

bool CVelmoraDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      result = TRUE;
      return true;
    case WM_SYSCOMMAND:
      // The mask drops the low bits, so for example a wParam of 0x0023 becomes 0x0020 and runs the
      // verify command.
      if ((wParam & 0xFFF0) == kAboutCommand) {
        frame_.OnAbout();
        return true;
      }
      if ((wParam & 0xFFF0) == kVerifyCommand) {
        frame_.OnVerify();
        return true;
      }
      if ((wParam & 0xFFF0) == kServiceReportCommand) {
        OnServiceReport();
        return true;
      }
      // SC_CLOSE is compared unmasked; the frame hears of the close, and returning false still
      // lets the default handling end the dialog.
      if (wParam == SC_CLOSE) frame_.OnClose();
      return false;  // the default handling: Close closes the window with the Cancel result
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      // The dialog result carries the icon handle shown while the minimised window is dragged.
      result = reinterpret_cast<INT_PTR>(bigIcon_);
      return true;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
          // The id becomes the result DoModal returns.
          EndDialog(LOWORD(wParam));
          return true;
        case ids::kIdDiagnosis:
          frame_.OnDiagnosis();
          return true;
        case ids::kIdPreReplacement:
          frame_.OnPreReplacement();
          return true;
        case ids::kIdPostReplacement:
          frame_.OnPostReplacement();
          return true;
        case ids::kIdHomeAdjustment:
          frame_.OnHomeAdjustment();
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

void CVelmoraDlg::OnInitDialog() {
  // The items' texts are strings 101, 141 and 142 of the resources; without one there is no
  // item.
  wchar_t aboutItem[256] = {};
  wchar_t verifyItem[256] = {};
  wchar_t serviceReportItem[256] = {};
  // The verify and service-report items are added only when the About item's string and the system
  // menu are there, each one only if its own string loads.
  if (LoadStringW(Module(), ids::kStringAboutItem, aboutItem, 256) > 0) {
    if (HMENU menu = GetSystemMenu(hwnd(), FALSE); menu != nullptr) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING, kAboutCommand, aboutItem);
      if (LoadStringW(Module(), ids::kStringVerifyItem, verifyItem, 256) > 0) {
        AppendMenuW(menu, MF_STRING, kVerifyCommand, verifyItem);
      }
      if (LoadStringW(Module(), ids::kStringServiceReportItem, serviceReportItem, 256) > 0) {
        AppendMenuW(menu, MF_STRING, kServiceReportCommand, serviceReportItem);
      }
    }
  }
  // The null checks load each icon only once, even if WM_INITDIALOG comes again.
  if (bigIcon_ == nullptr) bigIcon_ = LoadApplicationIcon(SM_CXICON, SM_CYICON);
  if (smallIcon_ == nullptr) smallIcon_ = LoadApplicationIcon(SM_CXSMICON, SM_CYSMICON);
  SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
}

Answer CVelmoraDlg::Show(const Message& message) { return ShowMessageBox(hwnd(), message); }

Answer CVelmoraDlg::ShowUnowned(const Message& message) { return ShowMessageBox(nullptr, message); }

// Each procedure dialog lives on the stack for its modal run only, with this window as owner.
void CVelmoraDlg::RunProcedureDialog(ProcedureKind kind) {
  switch (kind) {
    case ProcedureKind::kBackup: {
      CBefore dialog(*this);
      dialog.DoModal(hwnd());
      return;
    }
    case ProcedureKind::kPostReplacement: {
      CAfter dialog(*this);
      dialog.DoModal(hwnd());
      return;
    }
    case ProcedureKind::kHomeAdjustment: {
      COrigin dialog(*this);
      dialog.DoModal(hwnd());
      return;
    }
  }
}

void CVelmoraDlg::RunAboutBox() {
  CAboutDlg about;
  about.DoModal(hwnd());
}

void CVelmoraDlg::OnServiceReport() {
  ShowServiceReport(session(), ComputerName(), OpenInBrowser, *this);
}

void CVelmoraDlg::RunVerifyDialog() {
  // The verify dialog is given the frame's session, not this window.
  CVerifyDlg dialog(frame_.session());
  dialog.DoModal(hwnd());
}

bool CVelmoraDlg::OnPaint() {
  // Only a minimised window is drawn here; otherwise false leaves WM_PAINT to the default
  // handling.
  if (!IsIconic(hwnd())) return false;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd(), &paint);
  SendMessageW(hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const int cx = GetSystemMetrics(SM_CXICON);
  const int cy = GetSystemMetrics(SM_CYICON);
  RECT client;
  GetClientRect(hwnd(), &client);
  // The +1 rounds the halving up: a 33-pixel client and a 32-pixel icon give (33 - 32 + 1) / 2 = 1
  // rather than 0.
  DrawIcon(dc, (client.right - client.left - cx + 1) / 2, (client.bottom - client.top - cy + 1) / 2,
           bigIcon_);
  EndPaint(hwnd(), &paint);
  return true;
}

}  // namespace quensel::win32ui
