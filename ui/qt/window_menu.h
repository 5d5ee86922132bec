#pragma once

#include <QDialog>
#include <QMenu>
#include <QObject>
#include <functional>
#include <string_view>

namespace quensel::qtui {

// The window menu, offered by the window itself because the window manager owns the real
// one: a context menu on the window, also on Alt+Space, holding Close and, when
// `aboutText` is not empty, a separator and the About item. Close goes the way of the
// close box (the window's close event).
class WindowMenu : public QObject {
  Q_OBJECT
 public:
  WindowMenu(QDialog& window, std::string_view aboutText = {}, std::function<void()> onAbout = {});

  QMenu& menu() { return *menu_; }
  QAction* closeAction() const { return close_; }
  QAction* aboutAction() const { return about_; }  // null without an About item
  // Adds an item at the end of the menu, after About.
  QAction* AddItem(std::string_view text, std::function<void()> onTrigger);

 private:
  void PopUp(QPoint globalPosition);

  QDialog& window_;
  QMenu* menu_;
  QAction* close_;
  QAction* about_ = nullptr;
};

// Takes Enter and Escape away from the dialog manager: a key-down of either reaches no
// button and no dialog, so Enter never presses the default button and Escape never
// cancels. Installed on the window and every control it holds.
void InstallEnterEscapeFilter(QWidget& window);

}  // namespace quensel::qtui
