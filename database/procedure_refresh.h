// The database pass of one component: schema statements, then the stored
// procedures, each saved to the component's "sql" folder and created anew.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "installation/install_locations.h"
#include "log/pass_context.h"
#include "platform/win32.h"

class DatabaseConnection;

// The database pass of one component: the settings, a connection, the schema
// statements of the catalogue (a failed one is logged and the pass goes on), then each
// procedure of the list that the component uses, refreshed in order. True when the pass
// ran to its end; false when it stopped at a failure that it has reported in the log,
// or at a stop, which lets nothing further begin (see RefreshStoredProcedure).
[[nodiscard]] bool UpdateComponentDatabase(const PassContext& pass, ComponentKind kind);

// Saves the procedure text of catalogue entry `textId` as "sql\<fileName>" in the
// component's folder (replaced whole; the version in place kept as its ".bak" when
// none exists, an existing ".bak" kept), then on the connection drops the procedure and
// creates it from the text. Returns 0 on success and -1 after reporting the failure in
// the log. A text without "create procedure", or a file that cannot be written whole,
// fails before the database is touched. After a stop nothing more begins but the
// rollback, except that without a transaction a drop that took effect is still
// followed by its create.
[[nodiscard]] int RefreshStoredProcedure(const PassContext& pass, DatabaseConnection& database,
                                         ComponentKind kind, const char* fileName, UINT textId);

// The procedure list (entry 104): pairs of a text-file name and the id text of the
// procedure's catalogue entry. Loaded into a zero-filled buffer of this size.
inline constexpr std::size_t kProcedureListSize = 8192;
void LoadProcedureList(char (&list)[kProcedureListSize]);
// The catalogue id that a list entry's id text names (decimal, leading blanks skipped).
[[nodiscard]] UINT ProcedureTextId(const char* idText);
// Whether the pass of that component refreshes the procedure: Talmo System has no use
// for texts 109 and 110.
[[nodiscard]] bool ProcedureRefreshedFor(ComponentKind kind, UINT textId);

// One entry of the procedure list as the pass of a component takes it.
struct ProcedureEntry {
    const char* fileName;
    const char* idText;
    UINT textId;
    bool refreshed;  // ProcedureRefreshedFor the component
};
// Loads the procedure list and calls `visit` on each entry in its order, the ones that
// the component's pass skips included, until `visit` returns false. False when a visit
// stopped the walk. The pass and the pre-flight check both walk the list this way.
bool WalkProcedureList(ComponentKind kind, const std::function<bool(const ProcedureEntry&)>& visit);

// A procedure text is loaded into a zero-filled buffer of this size; a missing entry
// leaves it empty.
inline constexpr std::size_t kProcedureTextSize = 32000;
void LoadProcedureText(UINT textId, char (&text)[kProcedureTextSize]);
// The bytes of the procedure's text file as the pass saves them: the text as a
// text-mode file on Windows holds it, each LF written as CR LF.
[[nodiscard]] std::string SavedProcedureText(const char* text);
