// Quiltora: start-up. Makes the application object, then the main window, and runs the event
// loop until the window is closed.
#include "PMain.h"
#include "application.h"

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  TForm1 form;
  form.show();
  return application.exec();
}
