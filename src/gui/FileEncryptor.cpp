// The program: start the application, create the main window, run the event loop until the
// window is closed.
#include "Unit_main.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication Application(argc, argv);
    fe::TForm_main Form_main;
    Form_main.show();
    return Application.exec();
}
