#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvix::registry {

// The two roots the programs use; the client keeps its settings under the user's root,
// the server under the machine's.
enum class RootKey { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

// A registry accessor with the Windows key/value model: keys named by paths of segments
// joined by "\", each holding string values. Key paths and value names compare without
// regard to case; their spelling from the first creation is kept.
//
// Storage: one text file per root, $XDG_CONFIG_HOME/tarvix/<root name>.reg (default
// ~/.config). The file is read afresh each time a key is opened, so writes of other
// processes are seen, and every change re-reads it, applies the change and replaces the
// file atomically under a lock file, so a crash keeps the old file and two writers do not
// lose each other's values. A file that exists but cannot be read is never replaced: every
// open, read and write then fails (said once on stderr). Lines the reader does not
// understand are reported once on stderr and written back as they stood.
//
// The key "\Software\Microsoft\Windows\CurrentVersion\Run" (under either root) is the XDG
// autostart folder: its value N is the desktop entry $XDG_CONFIG_HOME/autostart/N.desktop
// whose Exec line holds the value.
//
// One object belongs to one thread; objects on different threads or in different
// processes may use the same files.
class Registry {
 public:
  explicit Registry(RootKey root = RootKey::HKEY_CURRENT_USER);

  void setRootKey(RootKey root);
  RootKey rootKey() const { return m_root; }

  // Opens a key: a path starting with "\" is absolute, any other is relative to the open
  // key. With canCreate the key and its parents are created when missing. Returns
  // whether the key is open now; on failure no key is open.
  bool openKey(const std::string& path, bool canCreate);
  void closeKey();
  bool hasOpenKey() const { return m_open.has_value(); }
  // The open key's absolute path as first created ("\SOFTWARE\Ostrel\Tarvix"), or "".
  std::string currentPath() const;

  // Values of the open key. A missing value (or no open key) reads as "".
  std::string readString(const std::string& name) const;
  // Returns false when no key is open, the key is gone or the file cannot be written.
  bool writeString(const std::string& name, const std::string& value);
  bool valueExists(const std::string& name) const;
  bool deleteValue(const std::string& name);

  // Deletes a key with all its values and subkeys (path as for openKey). The autostart
  // key itself cannot be deleted: it holds other programs' entries too.
  bool deleteKey(const std::string& path);
  // Whether a key exists, without opening it.
  bool keyExists(const std::string& path) const;

  // Makes the key at path (as for openKey) hold exactly `values` and no subkeys: what it
  // held before is gone, and a key that was missing is created. One rewrite of the file,
  // so a reader sees the old key or the new one, never a part. A later value of a name
  // replaces an earlier one. False when the file cannot be written (nothing changed then),
  // for the root and for the autostart key.
  bool replaceKey(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& values);

  // The file that holds the given root, for tests and diagnostics.
  static std::string storageFile(RootKey root);

 private:
  struct Value {
    std::string name;
    std::string data;
  };
  struct Key {
    std::string path;                     // as first created, absolute, "\A\B"
    std::map<std::string, Value> values;  // by folded name
  };

  std::string absolutePath(const std::string& path) const;

  RootKey m_root;
  // The open key: its folded path, whether it is the autostart key, and the snapshot of
  // its values taken when it was opened and kept up to date by our own writes.
  struct OpenKey {
    std::string folded;
    bool autostart = false;
    Key key;
  };
  std::optional<OpenKey> m_open;

  friend class RegistryStore;
};

}  // namespace tarvix::registry
