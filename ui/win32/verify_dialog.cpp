/*
 * Win32 face of the verify check: the dialog turns its template's buttons into calls on the verify
 * frame, and the frame calls back through the VerifyView methods to fill the file box, the summary
 * and the report list, to ask for files and to copy text. WM_INITDIALOG adds the list's columns
 * before the frame's OnInit runs, so any rows the frame shows at start have columns to land in.
 * ShowRows rebuilds the list and the standsOut_ flags together, by list index, and the custom-draw
 * handler reads those flags to tint rows. File choices go through the common dialogs' functions,
 * looked up from comdlg32.dll when a file is asked for.
 */
#include "ui/win32/verify_dialog.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstring>

#include "ui/templates.h"
#include "ui/win32/message_box.h"
#include "ui/win32/system_library.h"
#include "verify/verify_messages.h"

namespace quensel::win32ui {
namespace {

namespace ids = ::quensel::ui;

// Set as the text background (clrTextBk) of flagged rows during the item's prepaint stage.
constexpr COLORREF kStandOutGround = RGB(255, 214, 214);

}  // namespace

// The frame gets this dialog as its view; true turns the Enter and Escape filter on, so pressing
// Enter in a control here never presses a button.
CVerifyDlg::CVerifyDlg(Session& session)
    : ModalDialog(ids::kTemplateVerify, true), frame_(session, *this) {}

// Handles initialisation, the list's custom-draw notifications and the buttons; anything else
// returns false and so gets the dialog manager's default handling.
bool CVerifyDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  switch (message) {
    case WM_INITDIALOG:
      AddColumns();
      frame_.OnInit();
      result = TRUE;
      return true;
    case WM_NOTIFY: {
      // NMHDR heads every WM_NOTIFY payload, so it can be read before the kind of notification is
      // known; only custom draw from the report list is taken.
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom == static_cast<UINT_PTR>(ids::kIdVerifyList) &&
          header->code == NM_CUSTOMDRAW) {
        result = OnCustomDraw(lParam);
        return true;
      }
      return false;
    }
    case WM_COMMAND:
      // Commands with lParam 0, from a menu or accelerator, pass whatever their code; a control's
      // notifications other than a click, such as a focus change, are left alone.
      if (HIWORD(wParam) != BN_CLICKED && lParam != 0) return false;
      switch (LOWORD(wParam)) {
        case ids::kIdVerifyChooseFile:
          frame_.OnChooseFile();
          return true;
        case ids::kIdVerifyStart:
          frame_.OnStart();
          return true;
        case ids::kIdVerifySave:
          frame_.OnSave();
          return true;
        case ids::kIdVerifyCopy:
          frame_.OnCopy();
          return true;
        case IDOK:
        case IDCANCEL:
          // The button's id becomes DoModal's result, so the caller sees IDOK or IDCANCEL.
          EndDialog(LOWORD(wParam));
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

void CVerifyDlg::AddColumns() {
  HWND list = Item(ids::kIdVerifyList);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  const auto widths = ids::VerifyColumnWidths();
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // Widths are in dialog units; MapDialogRect turns them into pixels for this dialog's font, and
    // the mapped right edge is used as the width.
    RECT width{0, 0, widths[i], 0};
    MapDialogRect(hwnd(), &width);
    // Headings are indexed by the same i as the widths, so kColumns needs at least as many entries
    // as VerifyColumnWidths gives.
    std::wstring heading = Wide(text::verify::kColumns[i]);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = heading.data();
    column.cx = width.right;
    column.iSubItem = static_cast<int>(i);
    SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
}

LRESULT CVerifyDlg::OnCustomDraw(LPARAM lParam) {
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // Without this answer the list never sends the per-item stage, and no row would be tinted.
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      // dwItemSpec is the row's list index; an index past the flags keeps the default colours
      // instead of reading out of range.
      const auto index = static_cast<std::size_t>(draw->nmcd.dwItemSpec);
      if (index < standsOut_.size() && standsOut_[index]) draw->clrTextBk = kStandOutGround;
      return CDRF_DODEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

Answer CVerifyDlg::Show(const Message& message) { return ShowMessageBox(hwnd(), message); }

void CVerifyDlg::ShowDataFile(std::string_view path) {
  SetWindowTextW(Item(ids::kIdVerifyFile), Wide(path).c_str());
}

void CVerifyDlg::ShowSummary(std::string_view summary) {
  SetWindowTextW(Item(ids::kIdVerifySummary), Wide(summary).c_str());
}

void CVerifyDlg::ShowRows(const std::vector<VerifyRowCells>& rows) {
  HWND list = Item(ids::kIdVerifyList);
  // List and flags are emptied together, so flag r keeps belonging to list row r.
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  standsOut_.clear();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].cells.size(); ++c) {
      std::wstring cell = Wide(rows[r].cells[c]);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(r);
      item.iSubItem = static_cast<int>(c);
      item.pszText = cell.data();
      // Cell 0 inserts row r (wParam ignored, iItem decides); the later cells set sub-item text on
      // row r, e.g. a three-cell row sends one insert and two set-text messages.
      SendMessageW(list, c == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, c == 0 ? 0 : r,
                   reinterpret_cast<LPARAM>(&item));
    }
    standsOut_.push_back(rows[r].standsOut);
  }
}

void CVerifyDlg::EnableReportActions(bool enabled) {
  EnableWindow(Item(ids::kIdVerifySave), enabled);
  EnableWindow(Item(ids::kIdVerifyCopy), enabled);
}

std::optional<std::string> CVerifyDlg::AskForFile(const std::string& start, bool save) {
  std::wstring file = Wide(start);
  // The buffer starts with the suggested path, padded with NULs to 4096 characters, or to one past
  // the path when that is longer, so the chosen path fits and stays terminated.
  file.resize(std::max<std::size_t>(file.size() + 1, 4096), L'\0');
  const std::wstring title = Wide(save ? text::verify::kSaveReport : text::verify::kCaption);
  // Pairs of description and pattern, each ended by a NUL, the list by a second NUL.
  static constexpr wchar_t kIniFilter[] = L"INI files (*.ini)\0*.ini\0All files (*.*)\0*.*\0";
  static constexpr wchar_t kTextFilter[] = L"Text files (*.txt)\0*.txt\0All files (*.*)\0*.*\0";
  OPENFILENAMEW request{};
  request.lStructSize = sizeof(request);
  request.hwndOwner = hwnd();
  // Saving offers text files; choosing a data file offers INI files.
  request.lpstrFilter = save ? kTextFilter : kIniFilter;
  request.lpstrFile = file.data();
  request.nMaxFile = static_cast<DWORD>(file.size());
  request.lpstrTitle = title.c_str();
  // Opening needs an existing file and saving asks before replacing one; OFN_NOCHANGEDIR keeps the
  // process's current directory as it was.
  request.Flags =
      OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  // The common dialogs' library is loaded the first time a file is asked for.
  auto* ask = SystemFunctionOf<decltype(GetOpenFileNameW)>(
      L"comdlg32.dll", save ? "GetSaveFileNameW" : "GetOpenFileNameW");
  // A function that could not be found and a cancelled dialog both end as nullopt.
  if (ask == nullptr || !ask(&request)) return std::nullopt;
  // Cuts the NUL padding back to the chosen path before converting it to UTF-8.
  file.resize(wcslen(file.c_str()));
  return Utf8(file);
}

std::optional<std::string> CVerifyDlg::ChooseDataFile(const std::string& current) {
  return AskForFile(current, false);
}

std::optional<std::string> CVerifyDlg::ChooseReportFile(const std::string& suggested) {
  return AskForFile(suggested, true);
}

void CVerifyDlg::CopyToClipboard(const std::string& text) {
  // The clipboard's text format wants CR LF line ends.
  std::wstring wide;
  // Each LF gets a CR before it, e.g. "a\nb" becomes "a\r\nb".
  for (wchar_t c : Wide(text)) {
    if (c == L'\n') wide += L'\r';
    wide += c;
  }
  // Counts the terminating NUL, which CF_UNICODETEXT text needs; c_str provides it for the copy.
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  // Each failure before SetClipboardData takes the memory frees it, so the block is never lost.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return;
  }
  std::memcpy(target, wide.c_str(), bytes);
  GlobalUnlock(memory);
  if (!OpenClipboard(hwnd())) {
    GlobalFree(memory);
    return;
  }
  // Empties the clipboard and makes this window its owner before the new text is placed.
  EmptyClipboard();
  // Once taken, the memory belongs to the clipboard.
  if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
  CloseClipboard();
}

}  // namespace quensel::win32ui
