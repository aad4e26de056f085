// The main window's scan road: the scan commands and their timers, the progress animation,
// the remote scan's download, the saved pictures and the destination list. The rules live
// in client/core; these handlers read the controls, call them and show the result.

#include <QComboBox>
#include <QLabel>
#include <QPrinter>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <system_error>
#include <utility>

#include "client/core/Destinations.h"
#include "client/print/PicturePrinter.h"
#include "client/window/DestinationList.h"
#include "client/window/GridRows.h"
#include "client/window/PictureBox.h"
#include "client/window/ProgressBarAnimation.h"
#include "client/window/SaveDialog.h"
#include "client/window/SavedPictures.h"
#include "client/window/TScanF.h"
#include "client/window/TViewF.h"
#include "platform/keys/GlobalKeyState.h"
#include "platform/ui/MessageBox.h"

namespace tarvix::client {

namespace {

void SwitchOn(QTimer* timer) {
  // Switching a running timer on keeps its count, as the server's timers do; QTimer::start
  // would restart it.
  if (!timer->isActive())
    timer->start();
}

}  // namespace

void TScanF::Button5Click() {
  if (!ScannerReady(RunKind::Scan, m_state)) {
    showMessage(translated("m016") + "!!");
    return;
  }
  if (!CheckTarget())
    return;
  SetRunKind(m_run, RunKind::Scan, ComboBox2->currentText().toStdString());
  m_run.ScanQueue = BuildScanQueue(m_regions.Regions(), m_state.PageWidth, m_state.PageHeight,
                                   {Image1->width(), Image1->height()}, m_options.decimalSeparator);
  startNextJob();
}

void TScanF::ToolButton6Click() {
  startWholePage(RunKind::Preview,
                 ComboBox2->count() > 0 ? ComboBox2->itemText(0).toStdString() : std::string());
}

void TScanF::ToolButton17Click() {
  startWholePage(RunKind::FullPage, ComboBox2->currentText().toStdString());
}

void TScanF::startWholePage(RunKind kind, const std::string& resolutionText) {
  // The regions are forgotten first, also when the command then refuses.
  m_regions.clear();
  SetRunKind(m_run, kind, resolutionText);
  if (!ScannerReady(kind, m_state)) {
    showMessage(translated("m016") + "!!");
    return;
  }
  m_run.ScanQueue = WholePageJob(m_state.PageWidth, m_state.PageHeight, m_options.decimalSeparator);
  startNextJob();
}

void TScanF::ToolButton11Click() {
  // Qt has already toggled the button clicked; the choice flips whichever it was.
  const bool grey =
      sender() == ToolButton10 ? !ToolButton10->isChecked() : ToolButton11->isChecked();
  ToolButton11->setChecked(grey);
  ToolButton10->setChecked(!grey);
}

void TScanF::startNextJob() {
  m_nextJobAfterTransfers = false;  // a command's job never waits for a source
  SwitchOn(Timer3);
}

void TScanF::startNextJobAfterTransfers() {
  m_nextJobAfterTransfers = true;
  SwitchOn(Timer3);
}

void TScanF::dropNextJob() {
  if (!std::exchange(m_nextJobAfterTransfers, false))
    return;
  Timer3->stop();
}

void TScanF::Timer3Timer() {
  // The next job closes and reopens the source: a feeder's pending pages come first.
  if (m_nextJobAfterTransfers && localSourceTransferring())
    return;  // Timer3 keeps counting
  m_nextJobAfterTransfers = false;
  Timer3->stop();
  const std::optional<ScanJob> job = TakeNextJob(m_run, ToolButton11->isChecked());
  if (!job) {
    stopProgress();
    return;
  }
  if (m_state.LocalMode)
    m_localAcquisition.jobStarting();
  StartScanJob(m_state, *m_twainManager, {*this, *this, *this, m_languageTable}, job->area,
               job->mode, job->resolution, m_options.decimalSeparator);
}

void TScanF::startProgress() {
  m_progress->start();
}

void TScanF::stopProgress() {
  m_progress->stop();
}

void TScanF::pthvege(pth* animation) {
  m_progress->ended(animation);
}

void TScanF::startPoll() {
  SwitchOn(Timer2);
}

void TScanF::Timer2Timer() {
  Timer2->stop();  // one poll per arming
  SendCommand("GETIMAGE;" + m_state.ScanId);
}

void TScanF::startDownload() {
  // Downloads share "tempc.jpg": while one still runs (a server answering out of turn),
  // the next TRANS is asked for again at the next poll.
  if (m_downloadRunning) {
    startPoll();
    return;
  }
  m_download.reset();  // the last one has handed its result over: its thread is ending
  m_downloadRunning = true;
  DownloadEndpoint endpoint{IdTCPClient1.host, IdTCPClient1.port, IdTCPClient1.timeout,
                            m_options.downloadTimeout};
  m_download = std::make_unique<getimg>(std::move(endpoint), m_handoff,
                                        [this](const DownloadResult& r) { TransferDone(r); });
}

void TScanF::TransferDone(const DownloadResult& download) {
  ui::RunGuarded(this, [&] {
    client::TransferDone(download, m_run, destination(), IdTCPClient1.host, m_languageTable,
                         {*this, *this, *this, *this});
  });
  m_downloadRunning = false;
}

void TScanF::showPreview(const std::string& path) {
  Image1->loadFile(path);
}

void TScanF::printPage(const std::string& path, int dpi) {
  const std::unique_ptr<QPrinter> printer = RequirePrinter(m_options.printer);
  Image2->loadFile(path);
  PrintPicture(Image2->picture(), dpi, *printer);
}

void TScanF::showPreviewBitmap(const image::Bitmap& bitmap) {
  Image1->setBitmap(bitmap);
}

void TScanF::printPageBitmap(const image::Bitmap& bitmap, int dpi) {
  const std::unique_ptr<QPrinter> printer = RequirePrinter(m_options.printer);
  Image2->setBitmap(bitmap);
  PrintPicture(Image2->picture(), dpi, *printer);
}

void TScanF::Timer4Timer() {
  const HotkeyCommands commands =
      PollHotkeys([this](keys::Key key) { return m_keyLatch.read(key); });
  if (commands.fullPage)
    ui::RunGuarded(this, [this] { ToolButton17Click(); });
  if (commands.scan)
    ui::RunGuarded(this, [this] { Button5Click(); });
}

void TScanF::sampleHotkeys() {
  m_keyLatch.sample(m_keys->sample());
}

SaveChoice TScanF::saveChoice() const {
  return {ToolButton11->isChecked(), m_run.ScanResolution};
}

void TScanF::Button3Click() {
  if (CheckTarget())
    QuickSaveRegions();
}

void TScanF::QuickSaveRegions() {
  // A native transfer's preview has no JPEG bytes: its regions are cut from the bitmap.
  const bool bitmapOnly = Image1->hasPicture() && Image1->jpegData().empty();
  const image::Bitmap bitmap = bitmapOnly ? FromQImage(Image1->picture()) : image::Bitmap();
  const PreviewPicture preview{
      Image1->jpegData(), bitmapOnly ? &bitmap : nullptr, {Image1->width(), Image1->height()}};
  client::QuickSaveRegions(
      SharedJpeg, preview, m_regions.Regions(), saveChoice(), [this] { return destination(); },
      [this](const std::string& name) { AddSavedPicture(name); });
}

void TScanF::SaveScannedBitmap(const image::Bitmap& bitmap) {
  AddSavedPicture(client::SaveScannedBitmap(SharedJpeg, bitmap, saveChoice(), destination()));
}

void TScanF::AddSavedPicture(const std::string& name) {
  m_savedPictures->AddSavedPicture(name);
}

void TScanF::NextGrid1SelectCell(int, int ARow) {
  const bool byProgram = std::exchange(m_savedPictures->ProgrammaticSelect, false);
  if (byProgram || m_windows.ViewF == nullptr)
    return;
  // A folder under the name counts as well: its load then fails with its message.
  const std::string name = RowText(NextGrid1, ARow);
  std::error_code error;
  if (!std::filesystem::exists(name, error))
    return;
  ui::RunGuarded(this, [&] { m_windows.ViewF->openPicture(name); });
  activateWindow();
  NextGrid1->setFocus(Qt::OtherFocusReason);
}

void TScanF::NextGrid1MouseWheelDown() {
  m_savedPictures->selectNext();
}

void TScanF::NextGrid1MouseWheelUp() {
  m_savedPictures->selectPrevious();
}

void TScanF::ToolButton3Click() {
  if (m_windows.ViewF != nullptr)
    m_windows.ViewF->hide();
  m_savedPictures->deleteSelected();
}

std::string TScanF::destination() const {
  return m_destinations->current();
}

bool TScanF::CheckTarget() {
  const TargetCheck check = client::CheckTarget(destination());
  if (!check.ok())
    showMessage(check.message(m_languageTable.text(check.messageKey())));
  return check.ok();
}

void TScanF::ToolButton2Click() {
  // The dialog starts at the selected row, else where its last use ended.
  const int row = SelectedRow(NextGrid2);
  if (row >= 0)
    m_saveDialogFileName = RowText(NextGrid2, row);
  if (const std::optional<std::string> chosen = SaveDialog1(this, m_saveDialogFileName)) {
    m_saveDialogFileName = *chosen;
    m_destinations->delegate().abandonEdit();  // before the new row: its text is dropped
    m_destinations->append(*chosen);
    m_destinations->setCurrent(*chosen);
  }
  SaveRecentTargets();  // also after a Cancel
}

void TScanF::ToolButton1Click() {
  const int row = SelectedRow(NextGrid2);
  if (row >= 0)
    NextGrid2->removeRow(row);
  SaveRecentTargets();
  m_destinations->setCurrent({});  // whichever row went, and also when none did
  NextGrid2->viewport()->update();
}

void TScanF::NextGrid2CellClick(int, int ARow) {
  m_destinations->setCurrent(RowText(NextGrid2, ARow));
}

void TScanF::NextGrid2Edit(int ACol, int, const std::string& Value) {
  if (ACol != 0)
    return;
  m_destinations->setCurrent(Value);
  SaveRecentTargets();
}

void TScanF::NextGrid2Exit() {
  SaveRecentTargets();
}

void TScanF::LoadRecentTargets() {
  m_destinations->setRows(m_settings->readRecentTargets());
}

void TScanF::SaveRecentTargets() {
  // An edit under way is not in its cell yet: the row is stored with its previous text.
  m_settings->writeRecentTargets(m_destinations->rows());
}

}  // namespace tarvix::client
