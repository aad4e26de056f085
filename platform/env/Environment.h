#pragma once

// Where the programs find things on this machine: the environment, the program's own
// folder, the user's configuration folder and the folder for temporary files. One rule
// for each, used by every module. Safe on any thread (they read the environment and the
// file system only; nobody in the programs changes the environment).

#include <optional>
#include <string>

namespace tarvix::env {

// The value of the environment variable name, or "" when it is not set. The whole value
// is returned, however long.
std::string ReadEnvVar(const std::string& name);

// The folder of the running program file, without a trailing "/" ("" when it cannot be
// found).
std::string ProgramFolder();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config (a relative XDG_CONFIG_HOME counts as unset, as the XDG rules say; without
// $HOME the home folder of the user's account).
std::string ConfigHome();

// Makes sure path is a folder owned by the calling user with mode 0700, creating it when
// missing; false (reason in *error) when it exists in any other form: a file, a link,
// another user's folder, or one that others may enter.
bool EnsurePrivateFolder(const std::string& path, std::string* error = nullptr);

// The calling user's private folder <tmpRoot>/tarvix-<uid> (EnsurePrivateFolder). On a
// shared /tmp anybody could have made that name first; such a folder is refused:
// nullopt, with the reason in *error.
std::optional<std::string> PrivateTmpFolder(const std::string& tmpRoot = "/tmp",
                                            std::string* error = nullptr);

// The folder for temporary files, looked up afresh on each call: the first of the
// environment variables temp, TEMP, tmp, TMP and TMPDIR that holds an absolute path (an
// empty or relative value counts as unset); else the private folder under tmpRoot (a
// stock desktop sets none of them); else, when that folder cannot be had, the program
// folder. A value ending in "/" is kept as it is.
//
// Fixed names in this folder ("pv.jpg", "temp.bmp", ...) are written with
// files::Links::Replace and opened with O_NOFOLLOW, so that a link planted under such a
// name is never followed.
std::string TempFolder(const std::string& tmpRoot = "/tmp");

// TempFolder() + "/" + fileName. A folder value that already ends in "/" is not trimmed,
// so the path then holds two in a row (harmless on Linux).
std::string TempFilePath(const std::string& fileName);

}  // namespace tarvix::env
