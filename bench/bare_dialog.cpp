// The yardstick of the start-up benchmark: the least Qt program that shows a dialog
// like the update console (a read-only text box and two buttons, fixed size), built
// with the same flags. It shows the dialog and waits to be ended.
//
//   bare_dialog <width> <height>
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 0;
    const int height = argc > 2 ? std::atoi(argv[2]) : 0;
    if (width <= 0 || height <= 0) return 2;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QDialog dialog;
    dialog.setWindowTitle("Bare dialog");
    dialog.setFixedSize(width, height);
    auto* log = new QPlainTextEdit(&dialog);
    log->setReadOnly(true);
    log->setGeometry(12, 12, width - 24, height * 104 / 138);
    auto* start = new QPushButton("&Start", &dialog);
    start->setGeometry(width * 19 / 361, height * 115 / 138, width * 103 / 361, height * 16 / 138);
    auto* close = new QPushButton("Close", &dialog);
    close->setGeometry(width * 131 / 361, height * 115 / 138, width * 103 / 361, height * 16 / 138);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    close->setFocus();
    return dialog.exec() == QDialog::Accepted ? 0 : 1;
}
