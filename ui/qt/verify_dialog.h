#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

#include "ui/qt/template_builder.h"
#include "ui/qt/window_menu.h"
#include "verify/verify_frame.h"

namespace quensel::qtui {

class CVelmoraDlg;

// The verify dialog: draws its template and the report list, and forwards its buttons to
// the verify frame, which holds the logic.
class CVerifyDlg : public QDialog, public VerifyView {
  Q_OBJECT
 public:
  explicit CVerifyDlg(CVelmoraDlg& owner);
  ~CVerifyDlg() override;

  // The dialog initialisation, then the dialog, modally.
  int DoModal();
  void OnInitDialog() { frame_.OnInit(); }

  VerifyFrame& frame() { return frame_; }
  const TemplateControls& controls() const { return controls_; }
  QTreeWidget* list() const { return list_; }
  WindowMenu& windowMenu() { return *menu_; }

  // VerifyView.
  Answer Show(const Message& message) override;
  void ShowDataFile(std::string_view path) override;
  void ShowSummary(std::string_view summary) override;
  void ShowRows(const std::vector<VerifyRowCells>& rows) override;
  void EnableReportActions(bool enabled) override;
  std::optional<std::string> ChooseDataFile(const std::string& current) override;
  std::optional<std::string> ChooseReportFile(const std::string& suggested) override;
  void CopyToClipboard(const std::string& text) override;

 private:
  TemplateControls controls_;
  QTreeWidget* list_ = nullptr;
  WindowMenu* menu_ = nullptr;
  VerifyFrame frame_;
};

}  // namespace quensel::qtui
