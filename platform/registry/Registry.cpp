#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env/Environment.h"
#include "platform/registry/Autostart.h"

namespace tarvix::registry {
namespace {

std::string Fold(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .toCaseFolded()
      .toUtf8()
      .toStdString();
}

// "\A\\B\" -> {"A", "B"}: empty segments are dropped, as Windows does.
std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos)
      end = path.size();
    if (end > start)
      out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string Join(const std::vector<std::string>& segments, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i)
    out += "\\" + segments[i];
  return out;
}

const char* RootName(RootKey root) {
  return root == RootKey::HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// ---- the file format -------------------------------------------------------------
// One key per "[...]" line with its absolute path, then one line per value:
// "name"="data". Every byte survives: in quoted texts the backslash, the quotation mark
// and control characters are escaped, in key lines "%", "]" and control characters are
// written as %HH. Bytes from 0x80 on stand as they are, so UTF-8 text stays readable.

constexpr char kHex[] = "0123456789ABCDEF";

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string EscapeKeyPath(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f || c == '%' || c == ']') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

bool HexByte(std::string_view text, std::size_t at, char& out) {
  if (at + 1 >= text.size())
    return false;
  const int hi = HexDigit(text[at]);
  const int lo = HexDigit(text[at + 1]);
  if (hi < 0 || lo < 0)
    return false;
  out = static_cast<char>(hi * 16 + lo);
  return true;
}

std::optional<std::string> UnescapeKeyPath(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    char c;
    if (!HexByte(text, i + 1, c))
      return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

// Reads a quoted text at text[pos]; moves pos past its closing quotation mark.
std::optional<std::string> Unquote(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != '"')
    return std::nullopt;
  std::string out;
  for (++pos; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++pos >= text.size())
      return std::nullopt;
    switch (text[pos]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        char byte;
        if (!HexByte(text, pos + 1, byte))
          return std::nullopt;
        out += byte;
        pos += 2;
        break;
      }
      default:
        out += text[pos];
    }
  }
  return std::nullopt;
}

// Says a problem with the settings files on stderr once per process for each `what` (the
// files are read afresh at every access, and a kept line may move as values are added).
void ReportOnce(const std::string& what, const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> said;
  {
    std::lock_guard lock(mutex);
    if (!said.insert(what).second)
      return;
  }
  qWarning("%s", text.c_str());
}

// The whole file; empty when it does not exist; nullopt, with the system's reason, when it
// exists but cannot be read.
std::optional<std::string> ReadSettingsFile(const std::string& path, std::string& reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return std::string();
    reason = std::strerror(errno);
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0)
      return text;
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      reason = std::strerror(errno);
      return std::nullopt;
    }
  }
}

}  // namespace

// The parsed contents of one root's file. The file's lines are kept in their order, so a
// rewrite changes only the values that changed: a hand edit that this reader does not
// understand (a broken line, a value outside any key) is written back as it stood.
class RegistryStore {
 public:
  using Key = Registry::Key;
  using Value = Registry::Value;
  std::map<std::string, Key> keys;  // by folded absolute path; "" is the root

  static std::string fileOf(RootKey root) {
    return env::ConfigHome() + "/tarvix/" + RootName(root) + ".reg";
  }

  // The root's file as it stands: empty when there is none, nullopt when it exists but
  // cannot be read. Such a file is never replaced: every access then fails, as with a key
  // that cannot be opened.
  static std::optional<RegistryStore> load(RootKey root) {
    const std::string path = fileOf(root);
    std::string reason;
    const std::optional<std::string> text = ReadSettingsFile(path, reason);
    if (!text) {
      ReportOnce(path + "\n" + reason, "Settings file " + path + " cannot be read (" + reason +
                                           "): no setting is read or saved");
      return std::nullopt;
    }
    RegistryStore store;
    store.parse(path, *text);
    return store;
  }

  bool save(RootKey root) const {
    const std::string path = fileOf(root);
    QDir().mkpath(QString::fromStdString(env::ConfigHome() + "/tarvix"));
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
      return false;
    const std::string text = serialise(root);
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
  }

  // Erases every key whose folded path starts with prefix (for a key, its path and "\"):
  // the key's subkeys.
  void eraseBelow(const std::string& prefix) {
    for (auto it = keys.lower_bound(prefix);
         it != keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
      it = keys.erase(it);
  }

  // Adds the key and its parents; returns the key.
  Key& create(const std::vector<std::string>& segments) {
    Key* key = nullptr;
    for (std::size_t n = 0; n <= segments.size(); ++n) {
      const std::string path = Join(segments, n);
      auto [it, added] = keys.try_emplace(Fold(path));
      if (added)
        it->second.path = path;
      key = &it->second;
    }
    return *key;
  }

 private:
  struct Line {
    enum class Kind {
      Header,  // opens the key `key`
      Value,   // the value `name` of the key `key`
      Kept,    // anything else: a comment, a blank, or a line that cannot be read
    };
    Kind kind = Kind::Kept;
    std::string key;   // folded path
    std::string name;  // folded value name
    std::string text;  // as read, without its line end
  };

  void parse(const std::string& path, std::string_view text) {
    // Where values go; none after a broken key line, so that no value lands under a key
    // it was not written under.
    std::optional<std::string> current;
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos)
        end = text.size();
      std::string_view line = text.substr(start, end - start);
      start = end + 1;
      ++number;
      if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);  // edited on a system with CR LF line ends
      Line kept{Line::Kind::Kept, {}, {}, std::string(line)};
      if (line.empty() || line.front() == ';') {
        m_lines.push_back(std::move(kept));
        continue;
      }
      if (line.front() == '[') {
        current.reset();
        const auto keyPath = line.size() >= 2 && line.back() == ']'
                                 ? UnescapeKeyPath(line.substr(1, line.size() - 2))
                                 : std::nullopt;
        if (keyPath) {
          const std::vector<std::string> segments = Segments(*keyPath);
          create(segments);
          current = Fold(Join(segments, segments.size()));
          m_lines.push_back({Line::Kind::Header, *current, {}, std::string(line)});
          continue;
        }
      } else if (current) {
        std::size_t pos = 0;
        auto name = Unquote(line, pos);
        std::optional<std::string> data;
        if (name && pos < line.size() && line[pos] == '=') {
          ++pos;
          data = Unquote(line, pos);
        }
        if (data && pos == line.size()) {
          const std::string folded = Fold(*name);
          keys[*current].values[folded] = {*name, *data};
          m_lines.push_back({Line::Kind::Value, *current, folded, std::string(line)});
          continue;
        }
      }
      ReportOnce(path + "\n" + std::string(line),
                 "Settings file " + path + ", line " + std::to_string(number) +
                     " cannot be read and is kept as it stands: " + std::string(line));
      m_lines.push_back(std::move(kept));
    }
  }

  // The file's lines with the current keys and values: values and keys that are gone are
  // left out, changed values rewritten where they stood, new values added after the last
  // value of their key's first section and new keys at the end of the file.
  std::string serialise(RootKey root) const {
    std::string out;
    if (m_lines.empty())
      out = std::string("; Tarvix settings, ") + RootName(root) + "\n";
    std::set<std::pair<std::string, std::string>> valuesWritten;
    const auto writeValue = [&](const std::string& key, const Value& value) {
      if (valuesWritten.insert({key, Fold(value.name)}).second)
        out += Quote(value.name) + "=" + Quote(value.data) + "\n";
    };
    const std::map<std::size_t, std::string> insertions = valueInsertions();
    std::set<std::string> keysWritten;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
      const Line& line = m_lines[i];
      const auto key = keys.find(line.key);
      if (line.kind == Line::Kind::Kept) {
        out += line.text + "\n";
      } else if (key != keys.end() && line.kind == Line::Kind::Header) {
        out += line.text + "\n";
        keysWritten.insert(line.key);
      } else if (key != keys.end()) {
        const auto value = key->second.values.find(line.name);
        if (value != key->second.values.end())
          writeValue(line.key, value->second);
      }
      const auto insertion = insertions.find(i);
      if (insertion != insertions.end() && keys.count(insertion->second) > 0)
        for (const auto& [folded, value] : keys.at(insertion->second).values)
          writeValue(insertion->second, value);
    }
    for (const auto& [folded, key] : keys) {
      if (keysWritten.count(folded) > 0)
        continue;
      out += "[" + EscapeKeyPath(key.path.empty() ? "\\" : key.path) + "]\n";
      for (const auto& [foldedName, value] : key.values)
        writeValue(folded, value);
    }
    return out;
  }

  // For the first section of each key, the index of its last header or value line, after
  // which values new to the key are written.
  std::map<std::size_t, std::string> valueInsertions() const {
    std::map<std::size_t, std::string> last;  // key -> line, while its section is the first
    std::map<std::string, std::size_t> byKey;
    std::set<std::string> closed;
    std::optional<std::string> section;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
      const Line& line = m_lines[i];
      if (line.kind == Line::Kind::Header) {
        if (section)
          closed.insert(*section);
        section = line.key;
      }
      if (line.kind != Line::Kind::Kept && closed.count(line.key) == 0)
        byKey[line.key] = i;
    }
    for (const auto& [key, index] : byKey)
      last[index] = key;
    return last;
  }

  std::vector<Line> m_lines;
};

namespace {

// Holds an exclusive lock on the root's lock file while a change reads, edits and
// replaces the file, so that writers in other processes wait their turn.
class ChangeLock {
 public:
  explicit ChangeLock(RootKey root) {
    QDir().mkpath(QString::fromStdString(env::ConfigHome() + "/tarvix"));
    const std::string path = RegistryStore::fileOf(root) + ".lock";
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0)
      ::flock(m_fd, LOCK_EX);
  }
  ~ChangeLock() {
    if (m_fd >= 0)
      ::close(m_fd);  // closing releases the lock
  }
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;

 private:
  int m_fd = -1;
};

// The autostart entry file for a value name, matched without regard to case.
std::optional<std::string> FindAutostartFile(const std::string& name) {
  if (!IsAutostartName(name))
    return std::nullopt;
  const QDir dir(QString::fromStdString(AutostartFolder()));
  const QString wanted = QString::fromStdString(name + ".desktop").toCaseFolded();
  const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
  for (const QString& entry : entries) {
    if (entry.toCaseFolded() == wanted)
      return dir.filePath(entry).toStdString();
  }
  return std::nullopt;
}

}  // namespace

Registry::Registry(RootKey root) : m_root(root) {}

void Registry::setRootKey(RootKey root) {
  if (root != m_root)
    closeKey();
  m_root = root;
}

std::string Registry::storageFile(RootKey root) {
  return RegistryStore::fileOf(root);
}

std::string Registry::absolutePath(const std::string& path) const {
  if (!path.empty() && path.front() == '\\')
    return Join(Segments(path), Segments(path).size());
  const std::string base = m_open ? m_open->key.path : std::string();
  const auto segments = Segments(base + "\\" + path);
  return Join(segments, segments.size());
}

bool Registry::openKey(const std::string& path, bool canCreate) {
  const std::string absolute = absolutePath(path);
  const std::string folded = Fold(absolute);
  closeKey();
  if (IsRunKey(folded)) {
    const QString folder = QString::fromStdString(AutostartFolder());
    if (canCreate)
      QDir().mkpath(folder);
    if (!QFileInfo(folder).isDir())
      return false;
    m_open = OpenKey{folded, true, Key{absolute, {}}};
    return true;
  }
  if (canCreate) {
    ChangeLock lock(m_root);
    std::optional<RegistryStore> store = RegistryStore::load(m_root);
    if (!store)
      return false;
    const bool existed = store->keys.count(folded) > 0;
    Key key = store->create(Segments(absolute));
    if (!existed && !store->save(m_root))
      return false;
    m_open = OpenKey{folded, false, std::move(key)};
    return true;
  }
  const std::optional<RegistryStore> store = RegistryStore::load(m_root);
  if (!store)
    return false;
  const auto it = store->keys.find(folded);
  if (it == store->keys.end())
    return false;
  m_open = OpenKey{folded, false, it->second};
  return true;
}

void Registry::closeKey() {
  m_open.reset();
}

std::string Registry::currentPath() const {
  return m_open ? m_open->key.path : std::string();
}

std::string Registry::readString(const std::string& name) const {
  if (!m_open)
    return {};
  if (m_open->autostart) {
    const auto file = FindAutostartFile(name);
    if (!file)
      return {};
    QFile in(QString::fromStdString(*file));
    if (!in.open(QIODevice::ReadOnly))
      return {};
    return ValueFromDesktopEntry(in.readAll().toStdString()).value_or(std::string());
  }
  const auto it = m_open->key.values.find(Fold(name));
  return it == m_open->key.values.end() ? std::string() : it->second.data;
}

bool Registry::valueExists(const std::string& name) const {
  if (!m_open)
    return false;
  if (m_open->autostart)
    return FindAutostartFile(name).has_value();
  return m_open->key.values.count(Fold(name)) > 0;
}

bool Registry::writeString(const std::string& name, const std::string& value) {
  if (!m_open)
    return false;
  if (m_open->autostart) {
    if (!IsAutostartName(name))
      return false;
    const std::string path =
        FindAutostartFile(name).value_or(AutostartFolder() + "/" + name + ".desktop");
    QSaveFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly))
      return false;
    const std::string entry = DesktopEntryForValue(name, value);
    out.write(entry.data(), static_cast<qint64>(entry.size()));
    return out.commit();
  }
  ChangeLock lock(m_root);
  std::optional<RegistryStore> store = RegistryStore::load(m_root);
  if (!store)
    return false;
  const auto it = store->keys.find(m_open->folded);
  if (it == store->keys.end())
    return false;  // deleted since we opened it
  auto& values = it->second.values;
  const std::string folded = Fold(name);
  const auto existing = values.find(folded);
  values[folded] = {existing == values.end() ? name : existing->second.name, value};
  if (!store->save(m_root))
    return false;
  m_open->key = it->second;
  return true;
}

bool Registry::deleteValue(const std::string& name) {
  if (!m_open)
    return false;
  if (m_open->autostart) {
    const auto file = FindAutostartFile(name);
    return file && QFile::remove(QString::fromStdString(*file));
  }
  ChangeLock lock(m_root);
  std::optional<RegistryStore> store = RegistryStore::load(m_root);
  if (!store)
    return false;
  const auto it = store->keys.find(m_open->folded);
  if (it == store->keys.end() || it->second.values.erase(Fold(name)) == 0)
    return false;
  if (!store->save(m_root))
    return false;
  m_open->key = it->second;
  return true;
}

bool Registry::deleteKey(const std::string& path) {
  const std::string absolute = absolutePath(path);
  const std::string folded = Fold(absolute);
  if (folded.empty() || IsRunKey(folded))
    return false;
  ChangeLock lock(m_root);
  std::optional<RegistryStore> store = RegistryStore::load(m_root);
  if (!store || store->keys.erase(folded) == 0)
    return false;
  const std::string prefix = folded + "\\";
  store->eraseBelow(prefix);
  if (!store->save(m_root))
    return false;
  if (m_open && (m_open->folded == folded || m_open->folded.starts_with(prefix)))
    closeKey();
  return true;
}

bool Registry::replaceKey(const std::string& path,
                          const std::vector<std::pair<std::string, std::string>>& values) {
  const std::string absolute = absolutePath(path);
  const std::string folded = Fold(absolute);
  if (folded.empty() || IsRunKey(folded))
    return false;
  ChangeLock lock(m_root);
  std::optional<RegistryStore> store = RegistryStore::load(m_root);
  if (!store)
    return false;
  const std::string prefix = folded + "\\";
  store->eraseBelow(prefix);
  Key& key = store->create(Segments(absolute));
  key.values.clear();
  for (const auto& [name, data] : values)
    key.values[Fold(name)] = {name, data};
  if (!store->save(m_root))
    return false;
  if (m_open && m_open->folded == folded)
    m_open->key = key;
  else if (m_open && m_open->folded.starts_with(prefix))
    closeKey();
  return true;
}

bool Registry::keyExists(const std::string& path) const {
  const std::string folded = Fold(absolutePath(path));
  if (IsRunKey(folded))
    return QFileInfo(QString::fromStdString(AutostartFolder())).isDir();
  const std::optional<RegistryStore> store = RegistryStore::load(m_root);
  return store && store->keys.count(folded) > 0;
}

}  // namespace tarvix::registry
