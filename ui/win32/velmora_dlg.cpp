/*
 * A Win32 main window that keeps the controller logic itself. The constructor loads both icons.
 * WM_INITDIALOG adds the About item, sets the icons and then checks for a single controller. The
 * four buttons run diagnosis and the three procedure dialogs, which reach the link through this
 * window. A file-local About box is run from the window menu, and the Close command releases the
 * port if it is still open before the default handling ends the dialog.
 */
#include "ui/win32/velmora_dlg.h"

#include <string>

#include "procedures/procedures.h"
#include "ui/templates.h"
#include "ui/ui_texts.h"
#include "ui/win32/procedure_dialog.h"

namespace quensel::win32ui {
namespace {

namespace ids = ::quensel::ui;

// The About item's command; the system reserves the low four bits of a window-menu command.
constexpr UINT kAboutCommand = 0x0010;

HICON LoadApplicationIcon(int metricX, int metricY) {
  return static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(ids::kIconApplication),
                                       IMAGE_ICON, GetSystemMetrics(metricX),
                                       GetSystemMetrics(metricY), LR_DEFAULTCOLOR));
}

class CAboutDlg : public ModalDialog {
 public:
  CAboutDlg() : ModalDialog(ids::kTemplateAbout, false) {}

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result) override {
    if (message == WM_INITDIALOG) {
      result = TRUE;
      return true;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
      EndDialog(LOWORD(wParam));
      return true;
    }
    return false;
  }
};

}  // namespace

void RunAboutBox(HWND owner) {
  CAboutDlg about;
  about.DoModal(owner);
}

CVelmoraDlg::CVelmoraDlg(Clock& clock, DeviceList& devices, SerialPortOpener& ports, DataFile& file)
    : ModalDialog(ids::kTemplateMain, true), link_(clock, devices, ports), file_(file) {
  // Loaded before the window exists and freed in the destructor, which checks each one for null.
  bigIcon_ = LoadApplicationIcon(SM_CXICON, SM_CYICON);
  smallIcon_ = LoadApplicationIcon(SM_CXSMICON, SM_CYSMICON);
}

CVelmoraDlg::~CVelmoraDlg() {
  if (bigIcon_ != nullptr) DestroyIcon(bigIcon_);
  if (smallIcon_ != nullptr) DestroyIcon(smallIcon_);
}

bool CVelmoraDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      result = TRUE;
      return true;
    case WM_SYSCOMMAND:
      // The mask drops the low four bits; anything else, Close included, goes to OnSysCommand and
      // then to the default handling.
      if ((wParam & 0xFFF0) == kAboutCommand) {
        RunAboutBox(hwnd());
        return true;
      }
      OnSysCommand(wParam);
      return false;  // the default handling: Close closes the window with the Cancel result
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      result = reinterpret_cast<INT_PTR>(bigIcon_);
      return true;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
          EndDialog(LOWORD(wParam));
          return true;
        case ids::kIdDiagnosis:
          OnDiagnosis();
          return true;
        case ids::kIdPreReplacement:
          OnPreReplacement();
          return true;
        case ids::kIdPostReplacement:
          OnPostReplacement();
          return true;
        case ids::kIdHomeAdjustment:
          OnHomeAdjustment();
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

void CVelmoraDlg::OnInitDialog() {
  // The About item's text is string 101 of the resources; without it there is no item.
  wchar_t aboutItem[256] = {};
  if (LoadStringW(Module(), ids::kStringAboutItem, aboutItem, 256) > 0) {
    if (HMENU menu = GetSystemMenu(hwnd(), FALSE); menu != nullptr) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING, kAboutCommand, aboutItem);
    }
  }
  SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

  // A failed discovery means no controller or more than one: the message box has no owner, and the
  // dialog ends with IDOK before it is shown.
  if (!link_.Discover()) {
    ShowMessageBox(nullptr, Message{std::string(ids::text::kNoSingleController), Buttons::kOk,
                                    Icon::kWarning});
    EndDialog(IDOK);
    return;
  }
  // The port may still be held by a program that is about to let it go: retry at once,
  // for a while, and open the window anyway when it stays shut.
  Clock& clock = link_.clock();
  // The wait is measured on the link's own clock, and Open is retried with no pause in between.
  const std::uint64_t noted = clock.NowMs();
  while (!link_.Open(link_.PortNumber())) {
    // Unsigned difference: with a limit of 10000, noted 1000 and now 11001 gives up, leaving the
    // link closed and the window open, while now 11000 tries again.
    if (clock.NowMs() - noted > kOpenRetryMs) return;
  }
  // Open only for the pulse, then closed again, so the handlers find the link closed.
  link_.PulseControlBit13();
  link_.Close();
}

void CVelmoraDlg::OnSysCommand(WPARAM command) {
  // Returning false from OnMessage afterwards lets the close go on with the port already released.
  if (command == SC_CLOSE && link_.IsOpen()) link_.Close();
}

bool CVelmoraDlg::OnPaint() {
  if (!IsIconic(hwnd())) return false;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd(), &paint);
  SendMessageW(hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const int cx = GetSystemMetrics(SM_CXICON);
  const int cy = GetSystemMetrics(SM_CYICON);
  RECT client;
  GetClientRect(hwnd(), &client);
  DrawIcon(dc, (client.right - client.left - cx + 1) / 2, (client.bottom - client.top - cy + 1) / 2,
           bigIcon_);
  EndPaint(hwnd(), &paint);
  return true;
}

void CVelmoraDlg::OnDiagnosis() { RunDiagnosis(link_, messages_); }

void CVelmoraDlg::OnPreReplacement() {
  CBefore dialog(*this);
  dialog.DoModal(hwnd());
}

void CVelmoraDlg::OnPostReplacement() {
  // The exchange dialog opens only after ConfirmReplacement, using the link, the data file and
  // messages_, lets it.
  if (!ConfirmReplacement(link_, file_, messages_)) return;
  CAfter dialog(*this);
  dialog.DoModal(hwnd());
}

void CVelmoraDlg::OnHomeAdjustment() {
  COrigin dialog(*this);
  dialog.DoModal(hwnd());
}

}  // namespace quensel::win32ui
