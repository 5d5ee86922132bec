/*
 * Builds the verify window from its template and implements VerifyView, so that the verify frame
 * can drive it. Button clicks go straight to the frame's handlers. The frame calls back through
 * the view methods to set the labels, fill the report list, enable Save and Copy, or ask for file
 * names. DoModal runs the frame's OnInit before exec, so the initial state is set before the
 * window shows.
 */
#include "ui/qt/verify_dialog.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>

#include "ui/icon/app_icon.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/main_window.h"
#include "ui/qt/message_box.h"
#include "ui/templates.h"
#include "verify/verify_messages.h"

namespace quensel::qtui {
namespace {

// A row that stands out: a pale red ground and bold text, in every column.
const QColor kStandOutGround(255, 214, 214);

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CVerifyDlg::CVerifyDlg(CVelmoraDlg& owner)
    : QDialog(&owner), frame_(owner.frame().session(), *this) {
  controls_.Build(*this, ui::VerifyTemplate());
  setWindowIcon(ui::ApplicationIcon());
  list_ = controls_.As<QTreeWidget>(ui::kIdVerifyList);
  QStringList headings;
  for (std::string_view heading : text::verify::kColumns) headings << FromUtf8(heading);
  list_->setHeaderLabels(headings);
  const auto widths = ui::VerifyColumnWidths();
  // Column widths come in dialog units; mapping them with a height of 0 turns each width into
  // pixels for the current font.
  for (int i = 0; i < static_cast<int>(widths.size()); ++i) {
    list_->setColumnWidth(
        i, MapDialogSize(controls_.units(), widths[static_cast<std::size_t>(i)], 0).width());
  }
  // Runs after Build because the filter reaches only the children that exist at this point.
  InstallEnterEscapeFilter(*this);
  // WindowMenu is a QObject child of the dialog, so Qt deletes it along with the window.
  menu_ = new WindowMenu(*this);

  connect(controls_.As<QPushButton>(ui::kIdOk), &QPushButton::clicked, this, &QDialog::accept);
  connect(controls_.As<QPushButton>(ui::kIdVerifyChooseFile), &QPushButton::clicked, this,
          [this] { frame_.OnChooseFile(); });
  connect(controls_.As<QPushButton>(ui::kIdVerifyStart), &QPushButton::clicked, this,
          [this] { frame_.OnStart(); });
  connect(controls_.As<QPushButton>(ui::kIdVerifySave), &QPushButton::clicked, this,
          [this] { frame_.OnSave(); });
  connect(controls_.As<QPushButton>(ui::kIdVerifyCopy), &QPushButton::clicked, this,
          [this] { frame_.OnCopy(); });
}

CVerifyDlg::~CVerifyDlg() = default;

int CVerifyDlg::DoModal() {
  OnInitDialog();
  return exec();
}

Answer CVerifyDlg::Show(const Message& message) { return ShowMessageBox(this, message); }

void CVerifyDlg::ShowDataFile(std::string_view path) {
  controls_.As<QLabel>(ui::kIdVerifyFile)->setText(FromUtf8(path));
}

void CVerifyDlg::ShowSummary(std::string_view summary) {
  controls_.As<QLabel>(ui::kIdVerifySummary)->setText(FromUtf8(summary));
}

void CVerifyDlg::ShowRows(const std::vector<VerifyRowCells>& rows) {
  // clear() deletes the previous items, so each call replaces the whole report.
  list_->clear();
  QList<QTreeWidgetItem*> items;
  for (const VerifyRowCells& row : rows) {
    auto* item = new QTreeWidgetItem;
    for (int i = 0; i < static_cast<int>(row.cells.size()); ++i) {
      item->setText(i, FromUtf8(row.cells[static_cast<std::size_t>(i)]));
      // A row that stands out gets the ground colour and bold text on every cell, not only on the
      // cells that differ.
      if (row.standsOut) {
        item->setBackground(i, kStandOutGround);
        // The bold font is derived from the dialog's font, so it keeps the template's face and
        // size.
        QFont bold = font();
        bold.setBold(true);
        item->setFont(i, bold);
      }
    }
    items << item;
  }
  // The items are added in one call, after all of them have been built.
  list_->addTopLevelItems(items);
}

void CVerifyDlg::EnableReportActions(bool enabled) {
  controls_.As<QPushButton>(ui::kIdVerifySave)->setEnabled(enabled);
  controls_.As<QPushButton>(ui::kIdVerifyCopy)->setEnabled(enabled);
}

std::optional<std::string> CVerifyDlg::ChooseDataFile(const std::string& current) {
  const QString chosen = QFileDialog::getOpenFileName(
      this, DisplayText(text::verify::kCaption), QString::fromStdString(current),
      QStringLiteral("INI files (*.ini);;All files (*)"));
  // An empty name means the user cancelled, which the frame receives as nullopt.
  if (chosen.isEmpty()) return std::nullopt;
  // toStdString encodes as UTF-8, the same encoding that FromUtf8 decodes.
  return chosen.toStdString();
}

std::optional<std::string> CVerifyDlg::ChooseReportFile(const std::string& suggested) {
  const QString chosen = QFileDialog::getSaveFileName(
      this, DisplayText(text::verify::kSaveReport), QString::fromStdString(suggested),
      QStringLiteral("Text files (*.txt);;All files (*)"));
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

void CVerifyDlg::CopyToClipboard(const std::string& text) {
  // fromStdString reads the report text as UTF-8.
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace quensel::qtui
