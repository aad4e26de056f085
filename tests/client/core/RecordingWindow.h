#pragma once

// The main window as the client's core units see it, through their seams: every call is
// recorded in order, and a few of them can be made to fail.

#include <stdexcept>
#include <string>
#include <vector>

#include "client/core/ClientSeams.h"
#include "client/core/ClientState.h"

namespace tarvix::client {

class RecordingWindow : public PreviewFrame,
                        public ResolutionBox,
                        public ServerCommands,
                        public ProgressAnimation,
                        public MessageBoxes,
                        public ScannerStatusLine,
                        public ScanJobs,
                        public RemoteScanSteps,
                        public FinishedPictures,
                        public ScannedBitmaps,
                        public PreviewRedraw {
 public:
  // Every call in order: "items a,b,", "select 0", "send LINE", "start", "stop", "box TEXT",
  // "error TEXT", "status connected" or "status not", "next job", "next job after
  // transfers", "drop next job", "poll", "download", "preview PATH", "print PATH at DPI",
  // "listed NAME", "preview bitmap WxH", "print bitmap WxH at DPI", "save bitmap WxH",
  // "timer1".
  std::vector<std::string> events;

  BoxSize bevel{300, 400};
  BoxSize image;
  std::vector<std::string> items{"old"};
  int selected = -2;
  std::vector<std::string> lines;  // the lines sent
  int started = 0, stopped = 0;
  std::vector<std::string> messages;   // the message boxes' texts
  const ClientState* state = nullptr;  // what the status line shows
  // When not empty, the pictures' and bitmaps' calls throw with this text.
  std::string pictureFails;

  BoxSize bevelSize() const override { return bevel; }
  void setBevelSize(BoxSize size) override { bevel = size; }
  void setImageSize(BoxSize size) override { image = size; }
  void setResolutionItems(const std::vector<std::string>& list) override {
    items = list;
    std::string joined;
    for (const std::string& item : list)
      joined += item + ",";
    events.push_back("items " + joined);
  }
  void selectResolution(int index) override {
    selected = index;
    events.push_back("select " + std::to_string(index));
  }
  void sendCommand(const std::string& line) override {
    lines.push_back(line);
    events.push_back("send " + line);
  }
  void startProgress() override {
    ++started;
    events.push_back("start");
  }
  void stopProgress() override {
    ++stopped;
    events.push_back("stop");
  }
  void showMessage(const std::string& text) override {
    messages.push_back(text);
    events.push_back("box " + text);
  }
  void showError(const std::string& text) override { events.push_back("error " + text); }
  void UpdateScannerStatus() override {
    events.push_back(std::string("status ") +
                     (state != nullptr && state->RemoteConnected ? "connected" : "not"));
  }
  void startNextJob() override { events.push_back("next job"); }
  void startNextJobAfterTransfers() override { events.push_back("next job after transfers"); }
  void dropNextJob() override { events.push_back("drop next job"); }
  void startPoll() override { events.push_back("poll"); }
  void startDownload() override { events.push_back("download"); }
  void showPreview(const std::string& path) override {
    fail();
    events.push_back("preview " + path);
  }
  void printPage(const std::string& path, int dpi) override {
    fail();
    events.push_back("print " + path + " at " + std::to_string(dpi));
  }
  void AddSavedPicture(const std::string& name) override { events.push_back("listed " + name); }
  void showPreviewBitmap(const image::Bitmap& bitmap) override {
    fail();
    events.push_back("preview bitmap " + Size(bitmap));
  }
  void printPageBitmap(const image::Bitmap& bitmap, int dpi) override {
    fail();
    events.push_back("print bitmap " + Size(bitmap) + " at " + std::to_string(dpi));
  }
  void SaveScannedBitmap(const image::Bitmap& bitmap) override {
    fail();
    events.push_back("save bitmap " + Size(bitmap));
  }
  void switchTimer1On() override { events.push_back("timer1"); }

 private:
  static std::string Size(const image::Bitmap& bitmap) {
    return std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height);
  }
  void fail() const {
    if (!pictureFails.empty())
      throw std::runtime_error(pictureFails);
  }
};

}  // namespace tarvix::client
