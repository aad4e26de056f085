#include "server/scan/ServerScanning.h"

#include <QTimer>

namespace tarvix::server {

bool EnsureImageFolders() {
  return false;
}

bool ConvertBmpToJpeg(const std::string&, const std::string&, std::uint16_t, std::string*) {
  return false;
}

ServerScanning::ServerScanning(twain::TTwainManager& twainManager, GuardedScanState& state,
                               ServerScanningHooks hooks, char decimalSeparator, QObject* parent)
    : QObject(parent),
      m_twain(twainManager),
      m_state(state),
      m_hooks(std::move(hooks)),
      m_decimalSeparator(decimalSeparator),
      m_timer1(new QTimer(this)),
      m_timer2(new QTimer(this)),
      m_timeLimit(new QTimer(this)) {}

ServerScanning::~ServerScanning() = default;

void ServerScanning::setScanTimeLimit(std::chrono::milliseconds) {}
std::chrono::milliseconds ServerScanning::scanTimeLimit() const {
  return kScanTimeLimit;
}
void ServerScanning::startScanTrigger() {}
void ServerScanning::stopImageDrop() {}
void ServerScanning::ToolButton1Click() {}
void ServerScanning::ReadSourceParameters() {}
bool ServerScanning::FillResolutionList(twain::TTwainSource&, std::uint16_t,
                                        std::vector<std::string>&) {
  return false;
}
std::uint8_t ServerScanning::DetectLayoutMode(const twain::TTwainSource&) {
  return 0;
}
void ServerScanning::Timer1Timer() {}
void ServerScanning::Timer2Timer() {}
void ServerScanning::StartTwainScan(const std::string&, const std::string&, double) {}
void ServerScanning::TwainManager1SourceSetupFileXfer(twain::TTwainManager&, int) {}
void ServerScanning::TwainManager1SourceFileTransfer(twain::TTwainManager&, int, const std::string&,
                                                     twain::TTwainFormat, bool&) {}
void ServerScanning::TwainManager1TwainAcquire(twain::TTwainManager&, int, const image::Bitmap&,
                                               bool&) {}
void ServerScanning::TwainManager1AcquireError(twain::TTwainManager&, int, std::uint16_t,
                                               std::uint16_t) {}
void ServerScanning::TwainManager1AcquireCancel(twain::TTwainManager&, int) {}
bool ServerScanning::ConvertBmpToJpeg(const std::string&, const std::string&) {
  return false;
}
void ServerScanning::log(const std::string&) {}
std::string ServerScanning::idText(double) const {
  return {};
}
void ServerScanning::failScan() {}
void ServerScanning::imageStored(const std::string&) {}
void ServerScanning::acquisitionOver() {}
void ServerScanning::scanTimedOut() {}

}  // namespace tarvix::server
