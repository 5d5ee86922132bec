#pragma once

#include <QDialog>
#include <memory>

#include "data/data_file.h"
#include "link/controller_link.h"
#include "ui/message_box.h"
#include "ui/template_builder.h"
#include "ui/window_menu.h"

namespace quensel::ui {

// The main window: owns the one controller link for the whole run, checks at opening that
// exactly one controller is attached, and starts the four procedures from its buttons.
class CVelmoraDlg : public QDialog {
  Q_OBJECT
 public:
  // The link starts not open, port number 0, failure flag clear.
  CVelmoraDlg(Clock& clock, DeviceList& devices, SerialPortOpener& ports, DiagnosticLog& log,
              DataFile& file);
  ~CVelmoraDlg() override;

  // The initialisation and then, unless it has closed the window, the window itself,
  // modally. Gives the dialog result.
  int DoModal();
  // Before the window is first shown: window menu, icon, the controller check, the bit-13
  // pulse. False when no single controller is attached: the operator has been told and
  // the window is closed with the OK result.
  bool OnInitDialog();

  ControllerLink& link() { return link_; }
  DataFile& dataFile() { return file_; }
  const TemplateControls& controls() const { return controls_; }
  WindowMenu* windowMenu() const { return menu_; }

  // The button handlers, on the user-interface thread.
  void OnDiagnosis();
  void OnPreReplacement();
  void OnPostReplacement();
  void OnHomeAdjustment();
  // The About item of the window menu.
  void OnAbout();

  // How long the initialisation keeps trying to open the controller's port.
  static constexpr std::uint64_t kOpenRetryMs = 10000;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  ControllerLink link_;
  DataFile& file_;
  TemplateControls controls_;
  WindowMessages messages_{this};
  WindowMenu* menu_ = nullptr;
};

}  // namespace quensel::ui
