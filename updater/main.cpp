// Program entry of UpdateTalmo: the framework's entry runs the application object
// (theApp) with the program's own resource store as its instance.
#include "platform/dialog.h"
#include "resources/updatetalmo/module.h"

int main(int argc, char** argv) { return AfxWinMain(UpdateTalmoModule(), argc, argv); }
