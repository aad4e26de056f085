/*
 * Checks how a scan is prepared: turning a source's resolution capability into list texts,
 * choosing a layout mode and frame, and applying one scan job to a source. The plain tests call
 * the helpers directly with tables of cases. The ScanSetupTest fixture puts a manager over a
 * scripted device and reads the device's call log, so the order of the calls is tested as well as
 * their values. The log is shared by the fixture and the device and keeps growing within a test,
 * so a test that runs several set-ups clears it or looks only at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "common/ScanSetup.h"
#include "platform/twain/TwainManager.h"
#include "tests/support/FakeTwain.h"

namespace tarvix {
namespace {

using namespace twain;
using Texts = std::vector<std::string>;

// Wraps plain numbers as fix32 items in the given container, so that the enumeration and array
// cases below differ in nothing but the container type.
TwainCapability Fix32List(std::uint16_t container, std::vector<long double> values) {
  std::vector<TwainItem> items;
  for (long double v : values)
    items.push_back(TwainItem::fix32(v));
  return TwainCapability::list(container, std::move(items));
}

TEST(ResolutionList, ClientAndServerFormsOfTheTexts) {
  struct Case {
    TwainCapability capability;
    char separator;
    Texts client;
    Texts server;
  };
  // The client form depends on container, item type and separator. An enumeration read with ','
  // gives whole numbers, "75", but with '.' gives "75.0". An array or a single fix32 value keeps
  // one decimal with either separator, "100,0" or "100.0", while a uint16 value has none. The
  // server form is the whole number in every row.
  const Case cases[] = {
      {Fix32List(TWON_ENUMERATION, {75, 150, 300, 600}),
       ',',
       {"75", "150", "300", "600"},
       {"75", "150", "300", "600"}},
      {Fix32List(TWON_ENUMERATION, {75, 150, 300, 600}),
       '.',
       {"75.0", "150.0", "300.0", "600.0"},
       {"75", "150", "300", "600"}},
      {Fix32List(TWON_ARRAY, {100, 200}), ',', {"100,0", "200,0"}, {"100", "200"}},
      {Fix32List(TWON_ARRAY, {100, 200}), '.', {"100.0", "200.0"}, {"100", "200"}},
      {TwainCapability::oneValue(TwainItem::fix32(300)), ',', {"300,0"}, {"300"}},
      {TwainCapability::oneValue(TwainItem::uint16(300)), '.', {"300"}, {"300"}},
      // Duplicates stay, the source's order stays.
      {Fix32List(TWON_ENUMERATION, {300, 75, 300}),
       ',',
       {"300", "75", "300"},
       {"300", "75", "300"}},
  };
  for (const Case& c : cases) {
    // The client list starts with an entry of its own to show that the texts are appended and that
    // what the caller already had stays in front.
    Texts client{"kept"}, server;
    EXPECT_TRUE(
        AppendResolutionTexts(c.capability, ResolutionListForm::Client, c.separator, client));
    EXPECT_TRUE(
        AppendResolutionTexts(c.capability, ResolutionListForm::Server, c.separator, server));
    Texts expected{"kept"};
    expected.insert(expected.end(), c.client.begin(), c.client.end());
    EXPECT_EQ(client, expected);
    EXPECT_EQ(server, c.server);
  }
  Texts none;
  // A container type that is not handled must be reported as false, with the caller's list left as
  // it was.
  TwainCapability unknown;
  unknown.container = 99;
  EXPECT_FALSE(AppendResolutionTexts(unknown, ResolutionListForm::Server, ',', none));
  EXPECT_TRUE(none.empty());
}

TEST(ResolutionList, RangesAdmitTableValuesOnAStep) {
  struct Case {
    long double minimum, maximum, step;
    Texts texts;
  };
  // A resolution from the fixed table is listed when it lies between minimum and maximum and is a
  // whole number of steps above the minimum. For 100 to 4800 in steps of 100, 75 is below the
  // minimum and 150 is half a step off, so both drop out. From 400 to 500 no table value lies
  // inside, which gives an empty list and still counts as success. With step 0 the minimum must
  // itself be a table value: 75 is, 80 is not.
  const Case cases[] = {
      {50, 1200, 50, {"100", "150", "200", "300", "600", "1200"}},  // 75 is half a step off
      {75, 600, 1, {"75", "100", "150", "200", "300", "600"}},
      {75, 9600, 75, {"75", "150", "300", "600", "1200", "2400", "4800", "9600"}},
      {100, 4800, 100, {"100", "200", "300", "600", "1200", "2400", "4800"}},
      {200, 300, 100, {"200", "300"}},
      {400, 500, 10, {}},
      {75, 1200, 0, {"75"}},  // no step: the minimum alone
      {80, 1200, 0, {}},
      {75, 600, 0.5L, {"75", "100", "150", "200", "300", "600"}},
  };
  for (const Case& c : cases) {
    Texts list;
    const auto range = TwainCapability::range(
        TwainItem::fix32(c.minimum), TwainItem::fix32(c.maximum), TwainItem::fix32(c.step));
    // Range texts carry no decimals even in the client form with ',', unlike arrays, so the same
    // expected list serves for the direct call to RangeResolutions.
    EXPECT_TRUE(AppendResolutionTexts(range, ResolutionListForm::Client, ',', list));
    EXPECT_EQ(list, c.texts) << static_cast<double>(c.minimum) << " "
                             << static_cast<double>(c.step);
    EXPECT_EQ(RangeResolutions(c.minimum, c.maximum, c.step), c.texts);
  }
}

TEST(ResolutionList, AClosedSourceAddsNothing) {
  auto driver = std::make_shared<test::FakeDriver>();
  driver->makers.push_back([] {
    auto device = std::make_unique<test::FakeDevice>();
    device->caps[ICAP_XRESOLUTION] = TwainCapability::oneValue(TwainItem::fix32(300));
    return device;
  });
  TTwainManager manager({driver});
  manager.setSourceManagerLoaded(true);
  Texts list;
  // Until the source is opened the capability is not read: the call returns false and leaves the
  // list empty. The same call after open() succeeds, so being closed is the only cause.
  EXPECT_FALSE(FillResolutionList(*manager.source(0), ICAP_XRESOLUTION, list,
                                  ResolutionListForm::Server, ','));
  EXPECT_TRUE(list.empty());
  manager.source(0)->open();
  EXPECT_TRUE(FillResolutionList(*manager.source(0), ICAP_XRESOLUTION, list,
                                 ResolutionListForm::Server, ','));
  EXPECT_EQ(list, Texts{"300"});
}

TEST(LayoutMode, WiaAndHpInTheJoinedUpperCasedIdentity) {
  struct Case {
    const char* family;
    const char* name;
    int mode;
  };
  // Family and name are joined with nothing between them and upper-cased before the search. WIA
  // gives mode 1, WIA together with HP gives mode 2, and HP alone stays at 0. "xwi" and "ay"
  // become "XWIAY", which contains WIA, and "WIAH" with "Px" becomes "WIAHPX", which contains
  // both. The non-ASCII letter in the last row does not count as an A.
  const Case cases[] = {
      {"WIA-Twain", "HP Scanjet", 2},
      {"WIA", "Canon", 1},
      {"Canon", "WIA scanner", 1},
      {"HP", "Scanjet", 0},
      {"wia", "x", 1},
      {"xwi", "ay", 1},  // straddles
      {"WIAH", "Px", 2},
      {"", "", 0},
      {"Wi\xC3\xA4", "hp", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DetectLayoutMode(c.family, c.name), c.mode) << c.family << "|" << c.name;
}

TEST(LayoutFrame, TheThreeModes) {
  struct Case {
    const char* area;
    int mode;
    long double width, height;
    ScanFrame frame;
  };
  // The area reads left|top|right|bottom. Mode 0 takes it as it is. Mode 2 replaces right and
  // bottom by the extent: 5-1=4 and 8-2=6. Mode 1 scales that extent by page size over page size
  // less offset: 4*8.5/(8.5-1)=4.5333 and 6*11.7/(11.7-2)=7.2371.
  const Case cases[] = {
      {"1|2|5|8", 0, 8.5, 11.7, {1, 2, 5, 8}},
      {"1|2|5|8", 2, 8.5, 11.7, {1, 2, 4, 6}},
      {"1|2|5|8", 1, 8.5, 11.7, {1, 2, 4.5333L, 7.2371L}},
      {"0|0|8,5|11,7", 1, 8.5, 11.7, {0, 0, 8.5, 11.7}},  // the whole page as in mode 0
  };
  for (const Case& c : cases) {
    ScanFrame frame;
    ASSERT_EQ(LayoutFrame(c.area, static_cast<std::uint8_t>(c.mode), c.width, c.height, ',', frame),
              FrameProblem::None);
    // The sides are compared through Four because the exact quotient, 4.5333 recurring, would
    // never equal the literal in the table.
    EXPECT_EQ(test::Four(frame.left), test::Four(c.frame.left));
    EXPECT_EQ(test::Four(frame.top), test::Four(c.frame.top));
    EXPECT_EQ(test::Four(frame.right), test::Four(c.frame.right)) << c.area << " " << c.mode;
    EXPECT_EQ(test::Four(frame.bottom), test::Four(c.frame.bottom)) << c.area << " " << c.mode;
  }
  ScanFrame frame;
  // A part that is no number, a missing fourth part and a decimal point where ',' is the separator
  // all give the same problem.
  EXPECT_EQ(LayoutFrame("1|2|x|8", 0, 8.5, 11, ',', frame), FrameProblem::NotANumber);
  EXPECT_EQ(LayoutFrame("1|2|5", 0, 8.5, 11, ',', frame), FrameProblem::NotANumber);
  EXPECT_EQ(LayoutFrame("1.5|2|5|8", 0, 8.5, 11, ',', frame), FrameProblem::NotANumber);
  // In mode 1 a left edge equal to the page width, or a top edge equal to the page height, makes
  // the divisor zero: 8.5-8.5 or 11-11. Mode 0 does not divide, so it accepts the same area.
  EXPECT_EQ(LayoutFrame("8,5|2|9|8", 1, 8.5, 11, ',', frame), FrameProblem::DivideByZero);
  EXPECT_EQ(LayoutFrame("1|11|5|12", 1, 8.5, 11, ',', frame), FrameProblem::DivideByZero);
  EXPECT_EQ(LayoutFrame("8,5|2|9|8", 0, 8.5, 11, ',', frame), FrameProblem::None);
}

// A manager over one scripted device whose calls are recorded.
class ScanSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto driver = std::make_shared<test::FakeDriver>();
    // The maker gives the device away, so the fixture keeps a plain pointer and the log before
    // returning it. Tests script the device before any open, so the maker has to have run by the
    // end of SetUp.
    driver->makers.push_back([this] {
      auto d = std::make_unique<test::FakeDevice>();
      device = d.get();
      log = d->log;
      return d;
    });
    manager = std::make_unique<TTwainManager>(TwainDriverList{driver});
    manager->setSourceManagerLoaded(true);
    source = manager->source(0);
  }
  // A valid job whose area holds whole numbers only, so it can be read with either decimal
  // separator. Tests change single fields to provoke a failure.
  ScanJob job(const std::string& mode, std::uint8_t layoutMode = 0) {
    ScanJob j;
    j.area = "1|2|5|8";
    j.mode = mode;
    j.resolution = 300;
    j.layoutMode = layoutMode;
    j.pageWidth = 8.5;
    j.pageHeight = 11.7;
    return j;
  }
  std::unique_ptr<TTwainManager> manager;
  TTwainSource* source = nullptr;
  // Not owned: it points into the device that the maker handed over.
  test::FakeDevice* device = nullptr;
  test::CallLog log;
};

TEST_F(ScanSetupTest, TheStepsInTheirOrder) {
  source->open();  // the set-up closes and reopens it
  ScanSetupOptions client;
  client.decimalSeparator = ',';
  EXPECT_EQ(ApplyScanSetup(source, job("ff"), client), ScanSetupOutcome::Enabled);
  // The whole log is compared, so an extra, missing or moved call fails. The units come before the
  // resolutions and the layout because TWAIN reads both in the units then in force.
  EXPECT_EQ(*log,
            (Texts{"open", "close", "open", "set:XFERMECH=1", "set:BITDEPTH=8", "set:PIXELTYPE=1",
                   "set:UNITS=0", "set:XRESOLUTION=300.0000", "set:YRESOLUTION=300.0000",
                   "set:INDICATORS=0", "layout:1.0000,2.0000,5.0000,8.0000", "enable"}));
  EXPECT_EQ(source->transferMechanism(), TWSX_FILE);
}

TEST_F(ScanSetupTest, OnlyExactFfIsGreyForTheClientAnyCaseForTheServer) {
  struct Case {
    const char* mode;
    bool lowerCase;
    bool grey;
  };
  // Grey means 8 bits with pixel type 1, and everything else, the empty mode included, means 24
  // bits with pixel type 2. With lowerCaseMode the text is lower-cased before it is compared with
  // "ff", so "FF" and "Ff" match too.
  const Case cases[] = {{"ff", false, true},  {"FF", false, false}, {"Ff", false, false},
                        {"sz", false, false}, {"ff", true, true},   {"FF", true, true},
                        {"Ff", true, true},   {"SZ", true, false},  {"", true, false}};
  for (const Case& c : cases) {
    // Without this the search below would find the entry of the first case every time.
    log->clear();
    ScanSetupOptions options;
    options.lowerCaseMode = c.lowerCase;
    ApplyScanSetup(source, job(c.mode), options);
    const std::string depth = c.grey ? "set:BITDEPTH=8" : "set:BITDEPTH=24";
    const std::string type = c.grey ? "set:PIXELTYPE=1" : "set:PIXELTYPE=2";
    const auto at = std::find(log->begin(), log->end(), "set:XFERMECH=1");
    // Depth and type must directly follow the mechanism; this stops the test before at[1] and
    // at[2] are read from a log that is too short.
    ASSERT_LT(at + 2, log->end());
    EXPECT_EQ(at[1], depth) << c.mode << " " << c.lowerCase;
    EXPECT_EQ(at[2], type) << c.mode << " " << c.lowerCase;
  }
}

TEST_F(ScanSetupTest, ARefusedFileMechanismGoesNativeAndTellsTheServerAtOnce) {
  device->refused = {ICAP_XFERMECH};  // the native request is refused too: not examined
  ScanSetupOptions server;
  server.lowerCaseMode = true;
  // The callback writes to the device's own log, which shows that it runs right after the native
  // request and before the bit depth is set.
  server.onNativeFallback = [this] { log->push_back("callback"); };
  EXPECT_EQ(ApplyScanSetup(source, job("sz"), server), ScanSetupOutcome::Enabled);
  const Texts head(log->begin(), log->begin() + 5);
  EXPECT_EQ(head,
            (Texts{"open", "set:XFERMECH=1", "set:XFERMECH=0", "callback", "set:BITDEPTH=24"}));
  // The source reports native although the device refused that request as well.
  EXPECT_EQ(source->transferMechanism(), TWSX_NATIVE);
}

TEST_F(ScanSetupTest, TheFrameFollowsTheLayoutMode) {
  ScanSetupOptions options;
  ApplyScanSetup(source, job("sz", 1), options);
  // The enable is the last call of a successful set-up, so the layout is the last but one.
  EXPECT_EQ((*log)[log->size() - 2], "layout:1.0000,2.0000,4.5333,7.2371");
  ApplyScanSetup(source, job("sz", 2), options);
  EXPECT_EQ((*log)[log->size() - 2], "layout:1.0000,2.0000,4.0000,6.0000");
}

TEST_F(ScanSetupTest, FailuresBeforeAndAtTheEnable) {
  ScanSetupOptions options;
  EXPECT_EQ(ApplyScanSetup(nullptr, job("sz"), options), ScanSetupOutcome::NoSource);

  ScanJob bad = job("sz");
  bad.area = "1|2|five|8";
  EXPECT_EQ(ApplyScanSetup(source, bad, options), ScanSetupOutcome::BadArea);
  EXPECT_EQ(log->back(), "set:INDICATORS=0");  // stopped before layout and enable
  EXPECT_TRUE(source->isOpen());

  ScanJob edge = job("sz", 1);
  edge.area = "8.5|2|9|8";
  // "8.5" has to parse for the left edge to reach the page width, otherwise the outcome would be
  // BadArea.
  options.decimalSeparator = '.';
  EXPECT_EQ(ApplyScanSetup(source, edge, options), ScanSetupOutcome::DivideByZero);
  EXPECT_EQ(log->back(), "set:INDICATORS=0");

  device->enableStatus = TwainStatus::failure(TWCC_BUMMER);
  EXPECT_EQ(ApplyScanSetup(source, job("sz"), options), ScanSetupOutcome::NotEnabled);
  // A check-status return still counts as enabled; only a failure does not.
  device->enableStatus = {TWRC_CHECKSTATUS, TWCC_SUCCESS};
  EXPECT_EQ(ApplyScanSetup(source, job("sz"), options), ScanSetupOutcome::Enabled);
  // Closed here so that the last set-up begins with an open and the log holds no close.
  source->close();

  // A source that cannot be opened refuses every setting and the enable.
  device->openOk = false;
  // The scripted status is put back, so NotEnabled below can come only from the failed open.
  device->enableStatus = {};
  log->clear();
  EXPECT_EQ(ApplyScanSetup(source, job("sz"), options), ScanSetupOutcome::NotEnabled);
  EXPECT_EQ(*log, Texts{"open"});
}

TEST_F(ScanSetupTest, JfifOnlyFromAnEnumerationThatOffersIt) {
  struct Case {
    const char* name;
    std::optional<TwainCapability> formats;  // nullopt: the read fails
    TTwainFormat format;
  };
  const auto items = [](std::initializer_list<std::uint16_t> values) {
    std::vector<TwainItem> out;
    for (const std::uint16_t v : values)
      out.push_back(TwainItem::uint16(v));
    return out;
  };
  // JPEG is chosen only when an enumeration lists JFIF. The same value in an array or as a single
  // value does not count, and a failed read also ends in BMP.
  const Case cases[] = {
      {"BMP and JFIF", TwainCapability::list(TWON_ENUMERATION, items({TWFF_BMP, TWFF_JFIF})),
       tfJPEG},
      {"BMP only", TwainCapability::list(TWON_ENUMERATION, items({TWFF_BMP})), tfBMP},
      {"JFIF as an array", TwainCapability::list(TWON_ARRAY, items({TWFF_JFIF})), tfBMP},
      {"JFIF as one value", TwainCapability::oneValue(TwainItem::uint16(TWFF_JFIF)), tfBMP},
      {"no answer", std::nullopt, tfBMP},
  };
  source->open();
  for (const Case& c : cases) {
    // Removes the previous case's answer, so that a case without formats really gets a failed
    // read.
    device->caps.erase(ICAP_IMAGEFILEFORMAT);
    if (c.formats)
      device->caps[ICAP_IMAGEFILEFORMAT] = *c.formats;
    EXPECT_EQ(ChooseTransferFormat(*source, '.'), c.format) << c.name;
  }
  EXPECT_EQ(TransferExtension(tfJPEG), ".jpg");
  EXPECT_EQ(TransferExtension(tfBMP), ".bmp");
}

TEST(ApplicationIdentity, ClientAndServer) {
  const TTwainIdentity client = ClientApplicationIdentity();
  const TTwainIdentity server = ServerApplicationIdentity();
  EXPECT_EQ(client.ProductName, "Drovanhelm");
  EXPECT_EQ(server.ProductName, "App product name");
  // The two identities differ in the product name alone; every other field must match.
  for (const TTwainIdentity& id : {client, server}) {
    EXPECT_EQ(id.Version.MajorNum, 1);
    EXPECT_EQ(id.Version.MinorNum, 0);
    EXPECT_EQ(id.Version.Language, TWLG_USERLOCALE);
    EXPECT_EQ(id.Version.Country, 1);
    EXPECT_EQ(id.Version.Info, "Application name");
    EXPECT_EQ(id.ProtocolMajor, 1);
    EXPECT_EQ(id.ProtocolMinor, 9);
    EXPECT_EQ(id.SupportedGroups, DG_CONTROL | DG_IMAGE);
    EXPECT_EQ(id.Manufacturer, "Application manufacturer");
    EXPECT_EQ(id.ProductFamily, "App product family");
  }
}

}  // namespace
}  // namespace tarvix
