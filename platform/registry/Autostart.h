#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvix::registry {

// The XDG autostart side of the Windows "Run" key. Pure text functions apart from
// AutostartFolder; safe on any thread.

// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
std::string AutostartFolder();

// Whether a key path (absolute, segments joined by "\", case-folded) is the Run key.
bool IsRunKey(const std::string& foldedPath);

// Whether a value name can be a file name in the autostart folder ("N.desktop").
bool IsAutostartName(const std::string& name);

// One argument of an Exec line, quoted per the desktop entry rules when it needs it.
std::string QuoteExecArgument(const std::string& argument);
// The arguments of an Exec line (after the string unescaping of the key value); nullopt
// when the quoting is broken.
std::optional<std::vector<std::string>> SplitExec(const std::string& exec);

// The desktop entry that stands for the Run value `name` = `value`. A value in the
// Windows form, a quoted program path, becomes the program of the Exec line; any other
// value is taken as the program path itself.
std::string DesktopEntryForValue(const std::string& name, const std::string& value);
// The Run value a desktop entry stands for: the exact text DesktopEntryForValue was given
// for entries we wrote, the quoted program (and quoted arguments) for others; nullopt
// when it holds no usable Exec line or the desktop switched it off (Hidden=true,
// X-GNOME-Autostart-enabled=false): such an entry starts nothing.
std::optional<std::string> ValueFromDesktopEntry(const std::string& contents);

}  // namespace tarvix::registry
