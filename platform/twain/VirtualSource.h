#pragma once

// Virtual sources: scanners described in small text files the user can edit, so every
// branch of the programs can be run and tested without hardware.
//
// A description is a "*.tvs" file of "key = value" lines; "#" starts a comment, blank
// lines are ignored, keys are case-insensitive, numbers use "." as decimal point. Keys
// (all optional except name):
//   manufacturer = Tarvix
//   family       = Virtual Flatbed
//   name         = Tarvix Sample Scanner
//   page_size    = 8.27 11.69        # inches (width height), or "none"
//   page_size_type = fix32           # fix32 (default) or uint16: how ICAP_PHYSICAL* answer
//   resolution   = range fix32 75 1200 1    # container type then items:
//                  enumeration fix32 75 150 300 600 | array uint16 100 200 |
//                  onevalue fix32 300 | none
//   jfif         = yes               # ICAP_IMAGEFILEFORMAT offers TWFF_JFIF besides BMP
//   mechanisms   = file native       # transfer mechanisms accepted
//   pages        = 1                 # pages the feeder holds per acquisition
//   image        = page.bmp          # BMP or JPEG page image, relative to this file,
//                                    # or "none" for the generated test chart
//   fault_open   = yes               # MSG_OPENDS refused
//   fault_enable = yes               # MSG_ENABLEDS refused
//   fault_transfer = 2 1 20          # page 2 fails: return code 1, condition code 20
//   fault_cancel = 2                 # page 2 answers TWRC_CANCEL
//   fault_close_request = 2          # at page 2 the source asks to be closed
//   fault_hang = 2                   # page 2 never arrives; only a cancel request ends it
//   page_delay = 3000                # each page takes 3 s to arrive (progress as it goes)
//   cancel_delay = 2000              # a read ends 2 s after a cancel request
//   fault_refuse = layout file_setup # set-up calls refused (xfermech pixeltype bitdepth
//                                    # units resolution indicators layout file_setup)
// The full reference is docs/virtual-scanner.md.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/twain/TwainDriver.h"
#include "platform/twain/TwainTypes.h"

namespace tarvix::twain {

struct VirtualSourceDescription {
  std::string path;  // the description file, for messages
  TTwainIdentity identity;
  bool hasPageSize = true;
  double pageWidth = 8.5;  // inches; also the sampled page when hasPageSize is false
  double pageHeight = 11.0;
  std::uint16_t pageSizeType = TWTY_FIX32;
  bool hasResolution = true;
  TwainCapability resolution =
      TwainCapability::range(TwainItem::fix32(75), TwainItem::fix32(1200), TwainItem::fix32(1));
  bool jfif = false;
  bool fileMechanism = true;
  bool nativeMechanism = true;
  int pages = 1;
  std::string imagePath;  // absolute, or empty for the generated chart
  bool faultOpen = false;
  bool faultEnable = false;
  int faultTransferPage = 0;  // 0: none
  TwainStatus faultTransfer{TWRC_FAILURE, TWCC_BUMMER};
  int faultCancelPage = 0;
  int faultCloseRequestPage = 0;
  int faultHangPage = 0;
  int pageDelay = 0;                 // milliseconds
  int cancelDelay = 0;               // milliseconds
  std::vector<std::string> refused;  // set-up calls, as named in fault_refuse
};

// Reads a description. baseDir resolves a relative image path. On failure returns
// nullopt and sets error to "line N: what is wrong".
std::optional<VirtualSourceDescription> ParseVirtualSource(std::string_view text,
                                                           const std::string& baseDir,
                                                           std::string& error);

// The device of one description. Main thread (acquirePage on the worker).
std::unique_ptr<TwainDevice> MakeVirtualDevice(VirtualSourceDescription description);

// Lists every "*.tvs" file of the folders (sorted by file name within a folder, folders in
// order). A file that does not parse is skipped with a warning (qWarning).
class VirtualDriver : public TwainDriver {
 public:
  explicit VirtualDriver(std::vector<std::string> folders) : m_folders(std::move(folders)) {}
  std::string name() const override { return "virtual"; }
  std::vector<std::unique_ptr<TwainDevice>> devices() override;

 private:
  std::vector<std::string> m_folders;
};

// $TARVIX_SOURCES_DIR when set (one folder), else the folder "sources" beside the
// program and <configuration home>/tarvix/sources (~/.config/tarvix/sources; see
// env::ConfigHome).
std::vector<std::string> DefaultVirtualSourceFolders();

// The drivers the programs start with: the virtual driver over the default folders.
TwainDriverList DefaultDrivers();

// The picture a virtual source scans from, covering the physical page. An empty bitmap
// means the generated test chart.
struct PageImage {
  double widthInches = 8.5;
  double heightInches = 11.0;
  image::Bitmap picture;
};

// Samples the frame (inches) of the page at the resolution (dots per inch), nearest
// neighbour, into frame width * xdpi by frame height * ydpi pixels (rounded, at least 1);
// grey by luminance (0.299 R + 0.587 G + 0.114 B) when gray. Throws ImageError when the
// result would exceed kMaxPageBytes.
inline constexpr std::size_t kMaxPageBytes = std::size_t{1} << 30;
image::Bitmap RenderPage(const PageImage& page, double left, double top, double right,
                         double bottom, double xdpi, double ydpi, bool gray);

// The colour of the generated test chart at a point of a page (inches), as R, G, B.
void ChartColour(double x, double y, double pageWidth, double pageHeight, std::uint8_t rgb[3]);

}  // namespace tarvix::twain
