#include "ui/win32/procedure_dialog.h"

#include <commctrl.h>

#include "ui/templates.h"
#include "ui/win32/gain_dialog.h"
#include "ui/win32/main_window.h"
#include "ui/win32/message_box.h"

namespace quensel::win32ui {
namespace {

// A worker's request: lParam points to the std::function, which runs on this thread.
constexpr UINT kRunRequest = WM_APP + 1;
constexpr UINT_PTR kProgressTimer = 1;

}  // namespace

ProcedureDialog::ProcedureDialog(ProcedureKind kind, CVelmoraDlg& owner)
    : ModalDialog(::quensel::ui::WindowOf(kind).layout.id, true),
      window_(::quensel::ui::WindowOf(kind)),
      hasGainEntry_(ValuesOf(kind).hasGainEntry),
      frame_(kind, owner.session(), *this) {}

ProcedureDialog::~ProcedureDialog() = default;

bool ProcedureDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  switch (message) {
    case WM_INITDIALOG:
      frame_.OnInit();
      SetTimer(hwnd(), kProgressTimer, kTimerPeriodMs, nullptr);  // ends with the window
      result = TRUE;
      return true;
    case WM_TIMER:
      frame_.OnTimerTick();
      return true;
    case kRunRequest:
      (*reinterpret_cast<const std::function<void()>*>(lParam))();
      return true;
    case WM_SYSCOMMAND:
      // The close box, the window menu's Close and Alt+F4 do nothing during a run.
      if (wParam == SC_CLOSE && !frame_.MayClose()) return true;
      return false;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (HIWORD(wParam) != BN_CLICKED && lParam != 0) return false;
      if (id == window_.startButtonId) {
        frame_.OnStart();
        return true;
      }
      if (id == ::quensel::ui::kIdOk || id == IDCANCEL) {
        // IDCANCEL comes from the Close command, which is refused above while busy.
        if (frame_.MayClose()) EndDialog(id);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

Answer ProcedureDialog::Show(const Message& message) { return ShowMessageBox(hwnd(), message); }

void ProcedureDialog::EnableStart(bool enabled) {
  EnableWindow(Item(window_.startButtonId), enabled);
}

void ProcedureDialog::EnableOk(bool enabled) { EnableWindow(Item(::quensel::ui::kIdOk), enabled); }

void ProcedureDialog::EnableGainBox(bool enabled) {
  if (hasGainEntry_) EnableWindow(Item(::quensel::ui::kIdGainCheckBox), enabled);
}

void ProcedureDialog::SetStartCaption(std::string_view caption) {
  SetWindowTextW(Item(window_.startButtonId), Wide(caption).c_str());
}

void ProcedureDialog::SetProgressRange(std::int32_t low, std::int32_t high) {
  SendMessageW(Item(window_.progressBarId), PBM_SETRANGE32, static_cast<WPARAM>(low),
               static_cast<LPARAM>(high));
}

void ProcedureDialog::SetProgressPosition(std::int32_t position) {
  SendMessageW(Item(window_.progressBarId), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

bool ProcedureDialog::GainBoxTicked() {
  return hasGainEntry_ && IsDlgButtonChecked(hwnd(), ::quensel::ui::kIdGainCheckBox) == BST_CHECKED;
}

std::optional<Gains> ProcedureDialog::RunGainDialog() { return RunGainGet(hwnd()); }

void ProcedureDialog::RunOnUiThread(const std::function<void()>& request) {
  // A message sent from another thread is handled by the window's thread the next time it
  // looks for messages (also inside a message box's loop); the sender waits until then.
  SendMessageW(hwnd(), kRunRequest, 0, reinterpret_cast<LPARAM>(&request));
}

}  // namespace quensel::win32ui
