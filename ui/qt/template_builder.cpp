/*
 * Turns a dialog template into live Qt widgets. Build sets the dialog's font, caption, window
 * flags and fixed size, then walks the template's controls in order: MakeControl creates each one,
 * and Build places it at its mapped rectangle and records it both in order and by id. Control and
 * As look controls up by id afterwards, so Build must run before them. DisplayText decodes every
 * template string that reaches the screen.
 */
#include "ui/qt/template_builder.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>

#include "ui/icon/app_icon.h"

namespace quensel::qtui {
namespace {

// Keeps only the title bar, system menu and close button: CustomizeWindowHint turns off the
// default decorations, and the fixed-size hint keeps the frame from offering a resize.
constexpr Qt::WindowFlags kTitledFrame = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                                         Qt::MSWindowsFixedSizeDialogHint;

// Every margin and indent is zeroed so the text starts exactly at the mapped rectangle's corner,
// and the text is top-aligned; `horizontal` chooses left, centre or right.
QLabel* MakeText(QWidget* parent, const ui::ControlTemplate& entry, Qt::Alignment horizontal) {
  auto* label = new QLabel(parent);
  // Plain text, so a template string that looks like markup is shown literally and not interpreted
  // as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setText(DisplayText(entry.text));
  label->setWordWrap(true);
  label->setAlignment(horizontal | Qt::AlignTop);
  label->setContentsMargins(0, 0, 0, 0);
  label->setMargin(0);
  label->setIndent(0);
  return label;
}

QWidget* MakeControl(QWidget* parent, const ui::ControlTemplate& entry) {
  switch (entry.kind) {
    case ui::ControlKind::kDefaultPushButton:
    case ui::ControlKind::kPushButton: {
      auto* button = new QPushButton(DisplayText(entry.text), parent);
      // The two button kinds differ only here: only kDefaultPushButton becomes the dialog's
      // default button.
      button->setDefault(entry.kind == ui::ControlKind::kDefaultPushButton);
      return button;
    }
    case ui::ControlKind::kGroupBox:
      return new QGroupBox(DisplayText(entry.text), parent);
    case ui::ControlKind::kTextLeft:
      return MakeText(parent, entry, Qt::AlignLeft);
    case ui::ControlKind::kTextCentred:
      return MakeText(parent, entry, Qt::AlignHCenter);
    case ui::ControlKind::kTextRight:
      return MakeText(parent, entry, Qt::AlignRight);
    case ui::ControlKind::kIcon: {
      auto* label = new QLabel(parent);
      // The pixmap is drawn at its natural size, and Build overrides the mapped rectangle's size
      // to match it.
      label->setPixmap(ui::ApplicationIcon().pixmap(ui::kNaturalIconSize, ui::kNaturalIconSize));
      return label;
    }
    case ui::ControlKind::kProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      bar->setValue(0);
      return bar;
    }
    case ui::ControlKind::kAutoCheckBox:
      return new QCheckBox(DisplayText(entry.text), parent);
    case ui::ControlKind::kEdit:
      return new QLineEdit(parent);
    case ui::ControlKind::kReportList: {
      // A flat list with headings: rows have no children to open.
      auto* list = new QTreeWidget(parent);
      list->setRootIsDecorated(false);
      list->setUniformRowHeights(true);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setAllColumnsShowFocus(true);
      return list;
    }
  }
  // Reached only when entry.kind holds a value outside the listed enumerators, since every case
  // returns.
  std::abort();
}

}  // namespace

QString DisplayText(std::string_view text) {
  // The explicit length lets a string_view with no terminating null decode correctly.
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Only "\r\n" pairs change: for example "One\r\nTwo" shows as two lines, while a lone "\r" stays
  // as it is.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

void TemplateControls::Build(QDialog& dialog, const ui::DialogTemplate& layout) {
  const QFont font = DialogFont();
  // The units come from the dialog font, so every size and rectangle mapped below follows that
  // font.
  units_ = BaseUnitsOf(font);
  dialog.setFont(font);
  dialog.setWindowTitle(DisplayText(layout.caption));

  // A thin border lies outside the client area, as on a bordered pop-up window.
  int border = 0;
  switch (layout.frame) {
    case ui::FrameKind::kApplicationWindow:
      dialog.setWindowFlags(Qt::Window | kTitledFrame);
      break;
    case ui::FrameKind::kModalDialog:
      dialog.setWindowFlags(Qt::Dialog | kTitledFrame);
      break;
    case ui::FrameKind::kBorderedPopup:
      dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
      border = 1;
      break;
  }
  // The client size is in pixels; the bordered pop-up adds the line on each side, so a 300x200
  // client becomes a 302x202 window.
  const QSize client = MapDialogSize(units_, layout.width, layout.height);
  dialog.setFixedSize(client + QSize(2 * border, 2 * border));
  if (border != 0) {
    auto* frame = new QFrame(&dialog);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(border);
    // dialog.rect() is read after setFixedSize, so the box line runs along the final outer edge.
    frame->setGeometry(dialog.rect());
    // Clicks pass through the frame to the controls beneath it.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  for (const ui::ControlTemplate& entry : layout.controls) {
    QWidget* widget = MakeControl(&dialog, entry);
    QRect place =
        MapDialogRect(units_, entry.x, entry.y, entry.w, entry.h).translated(border, border);
    if (entry.kind == ui::ControlKind::kIcon)
      place.setSize(QSize(ui::kNaturalIconSize, ui::kNaturalIconSize));
    widget->setGeometry(place);
    // The name joins the id and the position, for example id 7 at index 3 gives "control_7_3", so
    // static controls that share an id still get distinct names.
    widget->setObjectName(QStringLiteral("control_%1_%2").arg(entry.id).arg(inOrder_.size()));
    // A frame drawn around other controls must not take their clicks.
    if (entry.kind == ui::ControlKind::kGroupBox) widget->lower();
    inOrder_.push_back({&entry, widget});
    // Static controls are reachable only through inOrder_; when two entries share a non-static id,
    // the later one replaces the earlier in byId_.
    if (entry.id != ui::kIdStatic) byId_[entry.id] = widget;
  }
}

QWidget* TemplateControls::Control(int id) const {
  const auto found = byId_.find(id);
  // qFatal ends the program, so the return below is never reached with a missing id.
  if (found == byId_.end()) qFatal("dialog template has no control %d", id);
  return found->second;
}

}  // namespace quensel::qtui
