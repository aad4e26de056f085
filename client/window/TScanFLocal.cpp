// The main window's side of a local scan: the acquisition events of TwainManager1. The
// results themselves are client/core's (LocalAcquisition, FinishPicture); these handlers
// pass the run's state and the window's seams, and show the bitmaps.

#include "client/window/TScanF.h"
#include "platform/twain/TwainManager.h"
#include "platform/ui/MessageBox.h"

namespace tarvix::client {

using twain::TTwainManager;

void TScanF::bindTwainEvents() {
  // The events come from the event loop: nothing they throw may cross it.
  TTwainManager& manager = *m_twainManager;
  manager.OnSourceSetupFileXfer = [this](TTwainManager& sender, int index) {
    ui::RunGuarded(this, [&] { TwainManager1SourceSetupFileXfer(sender, index); });
  };
  manager.OnSourceFileTransfer = [this](TTwainManager& sender, int index,
                                        const std::string& fileName, twain::TTwainFormat format,
                                        bool& cancel) {
    ui::RunGuarded(
        this, [&] { TwainManager1SourceFileTransfer(sender, index, fileName, format, cancel); });
  };
  manager.OnTwainAcquire = [this](TTwainManager& sender, int index, const image::Bitmap& bitmap,
                                  bool& cancel) {
    ui::RunGuarded(this, [&] { TwainManager1TwainAcquire(sender, index, bitmap, cancel); });
  };
  manager.OnAcquireError = [this](TTwainManager& sender, int index, std::uint16_t errorCode,
                                  std::uint16_t additional) {
    ui::RunGuarded(this, [&] { TwainManager1AcquireError(sender, index, errorCode, additional); });
  };
  manager.OnAcquireCancel = [this](TTwainManager& sender, int index) {
    ui::RunGuarded(this, [&] { TwainManager1AcquireCancel(sender, index); });
  };
}

void TScanF::TwainManager1SourceSetupFileXfer(TTwainManager&, int) {
  // The chosen source, whichever source the event names.
  const TransferFile file =
      SetupTransferFile(m_twainManager->source(m_state.SourceIndex), m_options.decimalSeparator);
  TransferFilePath = file.path;
  TransferFormat = file.format;
}

void TScanF::TwainManager1SourceFileTransfer(TTwainManager&, int, const std::string&,
                                             twain::TTwainFormat, bool& Cancel) {
  // The file of the set-up, not the one the event names.
  if (!m_localAcquisition.fileTransferred(TransferFilePath, TransferFormat, m_run, destination(),
                                          localSeams()))
    Cancel = true;
}

void TScanF::TwainManager1TwainAcquire(TTwainManager&, int, const image::Bitmap& Image,
                                       bool& Cancel) {
  if (!Cancel)
    m_localAcquisition.bitmapTransferred(Image, m_run, localSeams());
  Cancel = true;  // a native job yields one picture
}

void TScanF::TwainManager1AcquireError(TTwainManager&, int, std::uint16_t, std::uint16_t) {
  m_localAcquisition.failed(m_languageTable, localSeams());
}

void TScanF::TwainManager1AcquireCancel(TTwainManager&, int) {
  m_localAcquisition.cancelled(localSeams());
}

void TScanF::endLocalScan() {
  if (twain::TTwainSource* source = m_twainManager->source(m_state.SourceIndex))
    source->close();
  m_localAcquisition.cancelled(localSeams());
}

bool TScanF::localSourceTransferring() {
  const twain::TTwainSource* source = m_twainManager->source(m_state.SourceIndex);
  return source != nullptr && source->isEnabled();
}

}  // namespace tarvix::client
