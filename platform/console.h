// The standard streams of a windowed program, and where it tells the person who
// started it something outside its window.
#pragma once

#include "platform/win32.h"

// Makes standard output and standard error reach the console of the program that
// started this one, when they lead nowhere: a windowed program on Windows has no
// console of its own and, unless its streams were redirected, writes into the void.
// Streams that lead somewhere (a file, a pipe) are kept. Nothing to do elsewhere.
void AttachParentConsole();

// True where a windowed program's messages to its user belong in a message box
// (Windows: such a program is usually started with no console to read); false where
// standard error is the place.
bool MessagesGoToBoxes();
