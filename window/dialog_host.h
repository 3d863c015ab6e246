// The host's part of the dialog framework's declarations (window/dialog.h). On
// Windows: the common controls' header (InitCommonControls; GetSystemMetrics and the
// painting calls are in <windows.h>). Elsewhere: the toolkit layer's own versions of
// those calls, and a paint that keeps no state of its own (the toolkit's painter
// belongs to the window that paints).
#pragma once

#include "platform/win32.h"

#ifdef _WIN32

#include <commctrl.h>

#else

// What a paint keeps between its start and its end.
struct PAINTSTRUCT {};

int GetSystemMetrics(int nIndex);

// Registers the common control classes; the toolkit has them built in.
void InitCommonControls();

#endif  // _WIN32
