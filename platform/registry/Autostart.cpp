/*
 * Turns a Run value into the text of a desktop entry and back. Writing applies two layers, Exec
 * quoting and then string escaping; reading undoes them in the opposite order before splitting the
 * line into arguments. Whether the value had surrounding quotes is not visible in the Exec line,
 * so a marker key in the entry carries that across. Apart from the folder lookup, results depend
 * only on the arguments, and reading or writing the entry files is left to the caller.
 */
#include "platform/registry/Autostart.h"

#include <string_view>

#include "platform/env/Environment.h"

namespace tarvix::registry {
namespace {

constexpr std::string_view kUnquotedKey = "X-Tarvix-Unquoted";

// Escapes of the desktop entry "string" type; applied after the Exec quoting.
std::string EscapeString(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One left-to-right pass, so an escaped backslash is consumed as a pair and cannot start another
// escape. An unknown escape keeps both characters, and a lone backslash at the end stays.
std::string UnescapeString(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\';
        out += text[i];
    }
  }
  return out;
}

// An empty argument needs quotes because it would otherwise vanish when the line is split. The
// percent sign is not in the set, as it is doubled with or without quotes.
bool NeedsQuoting(const std::string& arg) {
  if (arg.empty())
    return true;
  for (char c : arg) {
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos)
      return true;
  }
  return false;
}

}  // namespace

std::string AutostartFolder() {
  return env::ConfigHome() + "/autostart";
}

bool IsRunKey(const std::string& foldedPath) {
  // An exact comparison: the caller must fold the case first, and subkeys of this key do not
  // match.
  return foldedPath == "\\software\\microsoft\\windows\\currentversion\\run";
}

bool IsAutostartName(const std::string& name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  // A slash would lead to another folder, and a NUL would cut the path short in system calls.
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string QuoteExecArgument(const std::string& argument) {
  std::string out;
  const bool quote = NeedsQuoting(argument);
  if (quote)
    out += '"';
  for (char c : argument) {
    // Inside quotes these four take a backslash, so a$b becomes "a\$b".
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
      out += '\\';
    if (c == '%')
      out += '%';  // a literal percent sign is no field code
    out += c;
  }
  if (quote)
    out += '"';
  return out;
}

// Walks the line once with two flags: quoted is set between quotation marks, inArg once an
// argument has begun. Quoted and bare pieces that touch join into one argument, so a"b c"d gives
// ab cd.
std::optional<std::vector<std::string>> SplitExec(const std::string& exec) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size()) {
        current += exec[++i];
      } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
        current += exec[++i];
      } else {
        current += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (inArg)
        args.push_back(current);
      current.clear();
      inArg = false;
    } else if (c == '"') {
      // Setting inArg here lets "" yield an empty argument.
      quoted = inArg = true;
    } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
      current += exec[++i];
      inArg = true;
    } else {
      current += c;
      inArg = true;
    }
  }
  if (quoted)
    return std::nullopt;
  if (inArg)
    args.push_back(current);
  return args;
}

std::string DesktopEntryForValue(const std::string& name, const std::string& value) {
  // The length check keeps a single quotation mark from counting as both the opening and the
  // closing one.
  const bool windowsForm = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  const std::string program = windowsForm ? value.substr(1, value.size() - 2) : value;
  std::string entry = "[Desktop Entry]\nType=Application\n";
  entry += "Name=" + EscapeString(name) + "\n";
  // The path C:\a b is quoted to "C:\\a b", then escaped to "C:\\\\a b" in the file.
  entry += "Exec=" + EscapeString(QuoteExecArgument(program)) + "\n";
  entry += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  if (!windowsForm)
    entry += std::string(kUnquotedKey) + "=true\n";
  return entry;
}

std::optional<std::string> ValueFromDesktopEntry(const std::string& contents) {
  std::optional<std::string> exec;
  bool unquoted = false;
  bool hidden = false;
  bool switchedOff = false;
  bool inMainGroup = false;
  std::size_t start = 0;
  while (start <= contents.size()) {
    std::size_t end = contents.find('\n', start);
    if (end == std::string::npos)
      end = contents.size();
    std::string_view line(contents.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.empty() || line.front() == '#')
      continue;
    if (line.front() == '[') {
      // Other groups, such as desktop actions, can have an Exec of their own, which must not
      // replace the main one.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup)
      continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      continue;
    std::string_view key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ')
      key.remove_suffix(1);
    std::string_view val = line.substr(eq + 1);
    while (!val.empty() && val.front() == ' ')
      val.remove_prefix(1);
    if (key == "Exec")
      exec = UnescapeString(val);
    if (key == kUnquotedKey)
      unquoted = val == "true";
    // The desktop's own ways of switching an entry off.
    if (key == "Hidden")
      hidden = val == "true" || val == "1";
    if (key == "X-GNOME-Autostart-enabled")
      switchedOff = val == "false" || val == "0";
  }
  if (!exec || hidden || switchedOff)
    return std::nullopt;
  const auto args = SplitExec(*exec);
  if (!args || args->empty())
    return std::nullopt;
  // With more than one argument the marker is ignored, since the line no longer holds just a
  // program path.
  if (unquoted && args->size() == 1)
    return args->front();
  std::string value;
  for (const std::string& arg : *args) {
    if (!value.empty())
      value += ' ';
    value += '"' + arg + '"';
  }
  return value;
}

}  // namespace tarvix::registry
