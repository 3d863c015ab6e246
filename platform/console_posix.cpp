// POSIX implementation of platform/console.h: a program always has the streams it
// was started with.
#include "platform/console.h"

void AttachParentConsole() {}

bool MessagesGoToBoxes() { return false; }
