// The database pass of one component: schema statements, then the stored
// procedures, each saved to the component's "sql" folder and created anew.
#pragma once

#include "payload/install_locations.h"
#include "platform/win32.h"

class CUpdateConsoleDlg;

// Saves the procedure text of catalogue entry `textId` as "sql\<fileName>" in the
// component's folder (replaced whole; the version in place kept as its ".bak" when
// none exists, an existing ".bak" kept), drops the procedure and creates it from the
// text. Returns 0 on
// success and -1 after reporting the failure in the log. A text without
// "create procedure", or a file that cannot be written whole, fails before the
// database is touched.
int RefreshStoredProcedure(CUpdateConsoleDlg* pDlg, ComponentKind kind, const char* fileName,
                           UINT textId);
