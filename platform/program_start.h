// What a program of this kit does first, before anything else opens a file. A
// project addition: Win32 has no counterpart, and the Windows programs need none (a
// standard handle that is missing is never reused for a file, and a write to a pipe
// whose reader has gone fails without ending the program).
#pragma once

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is closed, as
// some schedulers and services start programs: otherwise the next file opened would
// take its number, and what the program writes to standard output or error would go
// into that file. When /dev/null cannot be opened the program ends at once with
// status 1, having done nothing.
void OpenMissingStandardStreams();

// A reader of standard output that goes away (`UpdateTalmo --quiet | head -1`) makes
// further writes there fail instead of ending the program: a run is never cut short
// by it.
void SurviveLostReaders();
