#include "updater/update_console_dlg.h"

// The Start button's handler; the update run replaces this empty body.
void CUpdateConsoleDlg::OnStart() {}
