// Program entry of UpdateTalmo: the framework's entry runs the application object
// (theApp) with the program's own resource store as its instance.
#include "platform/program_start.h"
#include "resources/updatetalmo/module.h"
#include "window/application.h"

int main(int argc, char** argv) {
    OpenMissingStandardStreams();
    SurviveLostReaders();
    return AfxWinMain(UpdateTalmoModule(), argc, argv);
}
