// The database pass of one component: schema statements, then the stored
// procedures, each saved to the component's "sql" folder and created anew.
#pragma once

#include <cstddef>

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
[[nodiscard]] int RefreshStoredProcedure(CUpdateConsoleDlg* pDlg, ComponentKind kind,
                                         const char* fileName, UINT textId);

// The procedure list (entry 104): pairs of a text-file name and the id text of the
// procedure's catalogue entry. Loaded into a zero-filled buffer of this size.
inline constexpr std::size_t kProcedureListSize = 8192;
void LoadProcedureList(char (&list)[kProcedureListSize]);
// The catalogue id that a list entry's id text names (decimal, leading blanks skipped).
[[nodiscard]] UINT ProcedureTextId(const char* idText);
// Whether the pass of that component refreshes the procedure: Talmo System has no use
// for texts 109 and 110.
[[nodiscard]] bool ProcedureRefreshedFor(ComponentKind kind, UINT textId);
