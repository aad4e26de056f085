#pragma once

#include <string>

namespace tarvix::env {

// The value of the environment variable name, or "" when it is not set. The whole value
// is returned, however long. Safe on any thread (reads the environment only).
std::string ReadEnvVar(const std::string& name);

// The folder of the running program file, without a trailing "/" ("" when it cannot be
// found). Safe on any thread.
std::string ProgramFolder();

// The folder for temporary files: the first non-empty value of temp, TEMP, tmp, TMP and
// TMPDIR, else the program folder. Evaluated afresh on each call. Safe on any thread.
std::string TempFolder();

// TempFolder() + "/" + fileName. A folder value that already ends in "/" is not trimmed,
// so the path then holds two in a row (harmless on Linux).
std::string TempFilePath(const std::string& fileName);

}  // namespace tarvix::env
