/*
 * Gives a dialog a small window menu with Close and an optional About entry, and lets the dialog
 * add its own items; a right-click or Alt+Space opens it. InstallEnterEscapeFilter swallows Enter,
 * Return and Escape key presses in a window and its embedded children, so these keys neither press
 * a default button nor close the dialog.
 */
#include "ui/qt/window_menu.h"

#include <QKeyEvent>
#include <QShortcut>

#include "ui/qt/template_builder.h"

namespace quensel::qtui {
namespace {

class EnterEscapeFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Returning true consumes the key press; every other event goes on to the normal handling.
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

WindowMenu::WindowMenu(QDialog& window, std::string_view aboutText, std::function<void()> onAbout)
    : QObject(&window), window_(window), menu_(new QMenu(&window)) {
  menu_->setObjectName(QStringLiteral("windowMenu"));
  close_ = menu_->addAction(QStringLiteral("Close"));
  // close() sends a close event, so a window that refuses to close stays open.
  connect(close_, &QAction::triggered, &window_, [this] { window_.close(); });
  // With an empty aboutText there is no separator and no About entry, and onAbout is never used.
  if (!aboutText.empty()) {
    menu_->addSeparator();
    about_ = menu_->addAction(DisplayText(aboutText));
    connect(about_, &QAction::triggered, &window_, [onAbout = std::move(onAbout)] {
      if (onAbout) onAbout();
    });
  }

  // CustomContextMenu makes a right-click emit customContextMenuRequested with a window-local
  // position, which is mapped to screen coordinates before the menu opens.
  window_.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&window_, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { PopUp(window_.mapToGlobal(at)); });
  auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), &window_);
  connect(shortcut, &QShortcut::activated, this,
          [this] { PopUp(window_.mapToGlobal(QPoint(0, 0))); });
}

QAction* WindowMenu::AddItem(std::string_view text, std::function<void()> onTrigger) {
  QAction* item = menu_->addAction(DisplayText(text));
  // The window is the connection's context, so the handler is dropped once the window is
  // destroyed; an empty onTrigger does nothing.
  connect(item, &QAction::triggered, &window_, [onTrigger = std::move(onTrigger)] {
    if (onTrigger) onTrigger();
  });
  return item;
}

void WindowMenu::PopUp(QPoint globalPosition) { menu_->popup(globalPosition); }

void InstallEnterEscapeFilter(QWidget& window) {
  auto* filter = new EnterEscapeFilter(&window);
  window.installEventFilter(filter);
  // Only children that exist now get the filter; controls created later do not.
  for (QWidget* child : window.findChildren<QWidget*>()) {
    // Menus and other pop-ups keep their own Enter and Escape.
    if (!child->isWindow()) child->installEventFilter(filter);
  }
}

}  // namespace quensel::qtui
