// The yardstick for Quensel's start-up: the least a Qt 6 Widgets program does to put a
// dialog on the screen, one label and one button in the dialog font (Arial 9). The start-up
// benchmark times it beside Quensel.
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setFont(QFont(QStringLiteral("Arial"), 9));
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("Minimal"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("One label, one button."), &dialog));
  auto* button = new QPushButton(QStringLiteral("OK"), &dialog);
  QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
  layout->addWidget(button);
  return dialog.exec();
}
