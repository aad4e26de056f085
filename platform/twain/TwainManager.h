#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/twain/TwainDriver.h"
#include "platform/twain/TwainSource.h"
#include "platform/twain/TwainTypes.h"

namespace tarvix::twain {

class TTwainManager;

// The events of an acquisition. All are raised on the main thread, after the enable that
// started the acquisition has returned. Handlers must not destroy the manager.
//   OnSourceSetupFileXfer: before each file transfer; the handler's setupFileTransfer()
//     decides where and in which format the source writes.
//   OnSourceFileTransfer: the source has written the file (name and format as written).
//   OnTwainAcquire: a native transfer's bitmap; it is freed when the handler returns.
//   OnAcquireError: a transfer failed: errorCode = the return code, additional = the
//     condition code. Pending pages go on.
//   OnAcquireCancel: TWRC_CANCEL, or the source asked to be closed; the loop ends.
// Setting cancel in a file or bitmap handler discards the pages still pending.
using TOnSourceNotify = std::function<void(TTwainManager& sender, int index)>;
using TOnSourceFileTransfer =
    std::function<void(TTwainManager& sender, int index, const std::string& fileName,
                       TTwainFormat format, bool& cancel)>;
using TOnTwainAcquire =
    std::function<void(TTwainManager& sender, int index, const image::Bitmap& image, bool& cancel)>;
using TOnTwainError = std::function<void(TTwainManager& sender, int index, std::uint16_t errorCode,
                                         std::uint16_t additional)>;

// The select-source dialog (MSG_USERSELECT): shown over the identities of the list, it
// returns the chosen index or -1 when cancelled. platform/twain_ui provides the Qt one.
using SelectSourceHook = std::function<int(const std::vector<TTwainIdentity>& sources)>;

// The TWAIN manager: library, source manager, source list, application identity and the
// acquisition events. A QObject of the main thread; every call is for the main thread.
class TTwainManager : public QObject {
  Q_OBJECT

 public:
  // The drivers whose devices make the source list (in this order).
  explicit TTwainManager(TwainDriverList drivers, QObject* parent = nullptr);
  ~TTwainManager() override;

  // "No TWAIN at all": while switched off, loading the library fails, so SourceCount()
  // is 0 and the dialog answers -1. Process-wide (tests switch it); on by default.
  static void setTwainInstalled(bool installed);
  static bool twainInstalled();

  void addDriver(std::shared_ptr<TwainDriver> driver);

  // The TWAIN library. loadLibrary() loads on demand and returns whether it is loaded
  // (also when it already was); unloading closes the source manager first.
  bool LibraryLoaded() const { return m_libraryLoaded; }
  bool loadLibrary();
  void setLibraryLoaded(bool loaded);

  // The source manager (MSG_OPENDSM / MSG_CLOSEDSM). Opening loads the library when
  // needed and fails without it; closing closes every source and drops the list, which
  // is read afresh from the drivers when next needed. Returns whether it is open after.
  bool SourceManagerLoaded() const { return m_managerOpen; }
  bool setSourceManagerLoaded(bool loaded);

  // The number of sources; 0 when the library or the source manager is not loaded.
  int SourceCount();
  // The source of an index from 0 to SourceCount() - 1; nullptr otherwise.
  TTwainSource* source(int index);

  // The select-source dialog: the hook's answer, or -1 when cancelled, when the source
  // manager is not open, when no hook is installed or the answer is out of range.
  void setSelectSourceHook(SelectSourceHook hook) { m_selectHook = std::move(hook); }
  int selectSource();

  // The application identity given to the source manager.
  TTwainIdentity Info;

  TOnSourceNotify OnSourceSetupFileXfer;
  TOnSourceFileTransfer OnSourceFileTransfer;
  TOnTwainAcquire OnTwainAcquire;
  TOnTwainError OnAcquireError;
  TOnSourceNotify OnAcquireCancel;

 private:
  void readSources();
  void dropSources();

  TwainDriverList m_drivers;
  bool m_libraryLoaded = false;
  bool m_managerOpen = false;
  bool m_listRead = false;
  std::vector<TTwainSource*> m_sources;  // children of this object
  SelectSourceHook m_selectHook;
};

}  // namespace tarvix::twain
