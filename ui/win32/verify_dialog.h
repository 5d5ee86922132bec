#pragma once

#include <windows.h>

#include "ui/win32/win32_window.h"
#include "verify/verify_frame.h"

namespace quensel::win32ui {

// The verify dialog on Win32 (template 140): draws its template and the report list, and
// forwards its buttons to the verify frame, which holds the logic.
class CVerifyDlg : public ModalDialog, public VerifyView {
 public:
  explicit CVerifyDlg(Session& session);

  // VerifyView.
  Answer Show(const Message& message) override;
  void ShowDataFile(std::string_view path) override;
  void ShowSummary(std::string_view summary) override;
  void ShowRows(const std::vector<VerifyRowCells>& rows) override;
  void EnableReportActions(bool enabled) override;
  std::optional<std::string> ChooseDataFile(const std::string& current) override;
  std::optional<std::string> ChooseReportFile(const std::string& suggested) override;
  void CopyToClipboard(const std::string& text) override;

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

 private:
  void AddColumns();
  // The list's custom drawing: rows that stand out get a pale red ground.
  LRESULT OnCustomDraw(LPARAM lParam);
  std::optional<std::string> AskForFile(const std::string& start, bool save);

  VerifyFrame frame_;
  std::vector<bool> standsOut_;  // by list index
};

}  // namespace quensel::win32ui
