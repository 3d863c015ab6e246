// Program entry of UpdateTalmo. The console window is not built yet: until it is,
// the program says so and ends.
#include <cstdio>

#include "platform/resources.h"
#include "resources/updatetalmo/module.h"

int main() {
    AfxSetResourceHandle(&UpdateTalmoResources());
    std::fputs("UpdateTalmo: the update console window is not built yet.\n", stderr);
    return 1;
}
