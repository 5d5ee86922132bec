#pragma once

#include <QDialog>
#include <QString>
#include <map>
#include <string_view>
#include <vector>

#include "ui/qt/dialog_units.h"
#include "ui/templates.h"

namespace quensel::qtui {

// A template's text as shown on screen: UTF-8 decoded, "\r\n" turned into a line break.
QString DisplayText(std::string_view text);

// The controls of one template, built into a dialog.
class TemplateControls {
 public:
  // Sets the dialog's frame, caption, font and fixed size, then creates the controls in
  // template order (which gives the tab order) at their mapped rectangles.
  void Build(QDialog& dialog, const ui::DialogTemplate& layout);

  // The control with this id; aborts when the template has none (a programming error).
  QWidget* Control(int id) const;
  template <class T>
  T* As(int id) const {
    auto* widget = qobject_cast<T*>(Control(id));
    if (widget == nullptr)
      qFatal("control %d of the template is not a %s", id, T::staticMetaObject.className());
    return widget;
  }
  // Every control in template order, with the template entry it came from.
  struct Built {
    const ui::ControlTemplate* entry;
    QWidget* widget;
  };
  const std::vector<Built>& inOrder() const { return inOrder_; }
  BaseUnits units() const { return units_; }

 private:
  std::map<int, QWidget*> byId_;
  std::vector<Built> inOrder_;
  BaseUnits units_;
};

}  // namespace quensel::qtui
