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

namespace quensel::ui {
namespace {

constexpr Qt::WindowFlags kTitledFrame = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                                         Qt::MSWindowsFixedSizeDialogHint;

QLabel* MakeText(QWidget* parent, const ControlTemplate& entry, Qt::Alignment horizontal) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(DisplayText(entry.text));
  label->setWordWrap(true);
  label->setAlignment(horizontal | Qt::AlignTop);
  label->setContentsMargins(0, 0, 0, 0);
  label->setMargin(0);
  label->setIndent(0);
  return label;
}

QWidget* MakeControl(QWidget* parent, const ControlTemplate& entry) {
  switch (entry.kind) {
    case ControlKind::kDefaultPushButton:
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(DisplayText(entry.text), parent);
      button->setDefault(entry.kind == ControlKind::kDefaultPushButton);
      return button;
    }
    case ControlKind::kGroupBox:
      return new QGroupBox(DisplayText(entry.text), parent);
    case ControlKind::kTextLeft:
      return MakeText(parent, entry, Qt::AlignLeft);
    case ControlKind::kTextCentred:
      return MakeText(parent, entry, Qt::AlignHCenter);
    case ControlKind::kTextRight:
      return MakeText(parent, entry, Qt::AlignRight);
    case ControlKind::kIcon: {
      auto* label = new QLabel(parent);
      label->setPixmap(ApplicationIcon().pixmap(kNaturalIconSize, kNaturalIconSize));
      return label;
    }
    case ControlKind::kProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      bar->setValue(0);
      return bar;
    }
    case ControlKind::kAutoCheckBox:
      return new QCheckBox(DisplayText(entry.text), parent);
    case ControlKind::kEdit:
      return new QLineEdit(parent);
    case ControlKind::kReportList: {
      // A flat list with headings: rows have no children to open.
      auto* list = new QTreeWidget(parent);
      list->setRootIsDecorated(false);
      list->setUniformRowHeights(true);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setAllColumnsShowFocus(true);
      return list;
    }
  }
  std::abort();
}

}  // namespace

QString DisplayText(std::string_view text) {
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

void TemplateControls::Build(QDialog& dialog, const DialogTemplate& layout) {
  const QFont font = DialogFont();
  units_ = BaseUnitsOf(font);
  dialog.setFont(font);
  dialog.setWindowTitle(DisplayText(layout.caption));

  // A thin border lies outside the client area, as on a bordered pop-up window.
  int border = 0;
  switch (layout.frame) {
    case FrameKind::kApplicationWindow:
      dialog.setWindowFlags(Qt::Window | kTitledFrame);
      break;
    case FrameKind::kModalDialog:
      dialog.setWindowFlags(Qt::Dialog | kTitledFrame);
      break;
    case FrameKind::kBorderedPopup:
      dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
      border = 1;
      break;
  }
  const QSize client = MapDialogSize(units_, layout.width, layout.height);
  dialog.setFixedSize(client + QSize(2 * border, 2 * border));
  if (border != 0) {
    auto* frame = new QFrame(&dialog);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(border);
    frame->setGeometry(dialog.rect());
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  for (const ControlTemplate& entry : layout.controls) {
    QWidget* widget = MakeControl(&dialog, entry);
    QRect place =
        MapDialogRect(units_, entry.x, entry.y, entry.w, entry.h).translated(border, border);
    if (entry.kind == ControlKind::kIcon) place.setSize(QSize(kNaturalIconSize, kNaturalIconSize));
    widget->setGeometry(place);
    widget->setObjectName(QStringLiteral("control_%1_%2").arg(entry.id).arg(inOrder_.size()));
    // A frame drawn around other controls must not take their clicks.
    if (entry.kind == ControlKind::kGroupBox) widget->lower();
    inOrder_.push_back({&entry, widget});
    if (entry.id != kIdStatic) byId_[entry.id] = widget;
  }
}

QWidget* TemplateControls::Control(int id) const {
  const auto found = byId_.find(id);
  if (found == byId_.end()) qFatal("dialog template has no control %d", id);
  return found->second;
}

}  // namespace quensel::ui
