#pragma once

#include <windows.h>

#include <cstdint>

#include "data/data_file.h"
#include "link/controller_link.h"
#include "ui/win32/win32_window.h"

namespace quensel::win32ui {

// The main window on Win32 (template 102): owns the one controller link for the whole
// run, checks at opening that exactly one controller is attached, and starts the four
// procedures from its buttons. Its window menu carries the About item.
class CVelmoraDlg : public ModalDialog {
 public:
  CVelmoraDlg(Clock& clock, DeviceList& devices, SerialPortOpener& ports, DataFile& file);
  ~CVelmoraDlg() override;

  ControllerLink& link() { return link_; }
  DataFile& dataFile() { return file_; }

  // How long the initialisation keeps trying to open the controller's port.
  static constexpr std::uint64_t kOpenRetryMs = 10000;

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

 private:
  // Before the window is first shown: window menu, icons, the controller check, the
  // bit-13 pulse.
  void OnInitDialog();
  void OnSysCommand(WPARAM command);
  bool OnPaint();
  void OnDiagnosis();
  void OnPreReplacement();
  void OnPostReplacement();
  void OnHomeAdjustment();

  ControllerLink link_;
  DataFile& file_;
  WindowMessages messages_{handle()};
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
};

// The About box (template 100), modal to `owner`.
void RunAboutBox(HWND owner);

}  // namespace quensel::win32ui
