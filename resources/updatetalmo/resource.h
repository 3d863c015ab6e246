// Numbers of UpdateTalmo's resources: the console template and its controls,
// the icon, and the catalogue entries.
#pragma once

// Console window
inline constexpr int IDD_UPDATETALMO_DIALOG = 102;
inline constexpr int IDC_CLOSE = 1000;
inline constexpr int IDC_START = 1001;
inline constexpr int IDC_LOG = 1002;
inline constexpr int IDR_MAINFRAME = 128;
// The command that the update run's thread posts to the console when it ends.
inline constexpr int ID_RUN_FINISHED = 32771;

// Catalogue
inline constexpr unsigned IDS_PROCEDURE_LIST = 104;
inline constexpr unsigned IDS_MANIFEST_MANAGER = 107;
inline constexpr unsigned IDS_MANIFEST_SYSTEM = 108;
inline constexpr unsigned IDS_FIRST_SCHEMA_STATEMENT = 300;
