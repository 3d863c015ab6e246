// The account a run works as. A program with root's rights that is to work in an
// installation that another account controls does its work as that account: root never
// walks, makes or changes anything through folders that someone else can change, where
// a folder swapped for a link would lead it anywhere. (Wine itself refuses a prefix that
// is not the current user's, for the same reason.)
//
// Project additions: Windows has no such calls. There a program works with the rights
// it was started with, and these find no other account.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

// The account that controls the Wine prefix or one of `folders` (Windows paths, mapped
// as platform/paths.h says), when the program has root's rights and that account is
// not root: the owner of the prefix; else the first owner other than root of a folder
// on the way to the prefix or to one of the folders (from the top down, on the path as
// written and, through a link, as it leads). Folders that do not exist count for what
// exists of their way. TRUE with its user id in *lpAccount; FALSE when the program works
// on as it is (it lacks root's rights, root owns the whole way, or on Windows).
BOOL FindInstallationAccount(const std::vector<std::string>& folders, DWORD* lpAccount);

// Takes on the account for good: its supplementary groups, its group and its user (the
// user database's, or, for an id without an entry there, the prefix's group and no
// other). Root's rights cannot be had back afterwards. FALSE with the reason in `why`
// when a step fails; the program must then stop, touching nothing.
BOOL BecomeAccount(DWORD account, std::string* why);

// The account this program works as, by name (its number where the user database has
// no name for it), and the machine's name, as a log file's header tells them.
std::string AccountName();
std::string MachineName();
