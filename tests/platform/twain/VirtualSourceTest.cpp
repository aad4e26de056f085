/*
 * Tests the descriptions of virtual sources and the pages made from them, without a manager.
 * ParseVirtualSource turns a text into a description, or returns nothing and puts the reason in
 * the error string. RenderPage takes a frame in inches out of a page and samples it at a given
 * resolution. Its tests use a picture whose pixels encode their position, so that a wrong offset
 * or scale shows, or no picture at all, which gives a drawn chart.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/twain/VirtualSource.h"

namespace tarvix::twain {
namespace {

// The text also holds comments, a blank line, a carriage return and a key with a capital letter,
// none of which may end up in a value. The fault pages run from 2 to 5, so a number stored under
// the wrong fault would show.
TEST(ParseVirtualSource, ReadsEveryKey) {
  std::string error;
  const auto d = ParseVirtualSource(
      "# comment\n"
      "Manufacturer = Maker\n"
      "family = Fam # trailing comment\n"
      "name = Scanner One\r\n"
      "\n"
      "page_size = 8.5 14\n"
      "resolution = enumeration fix32 75 150 300\n"
      "jfif = yes\n"
      "mechanisms = native\n"
      "pages = 3\n"
      "image = pages/one.bmp\n"
      "fault_open = no\n"
      "fault_enable = yes\n"
      "fault_transfer = 2 1 20\n"
      "fault_cancel = 3\n"
      "fault_close_request = 4\n"
      "fault_hang = 5\n"
      "page_delay = 1500\n"
      "cancel_delay = 250\n"
      "fault_refuse = Layout file_setup\n",
      "/base", error);
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(d->identity.Manufacturer, "Maker");
  EXPECT_EQ(d->identity.ProductFamily, "Fam");
  EXPECT_EQ(d->identity.ProductName, "Scanner One");
  EXPECT_TRUE(d->hasPageSize);
  EXPECT_EQ(d->pageWidth, 8.5);
  EXPECT_EQ(d->pageHeight, 14);
  EXPECT_EQ(d->resolution.container, TWON_ENUMERATION);
  EXPECT_EQ(d->resolution.items.size(), 3u);
  EXPECT_EQ(d->resolution.itemType, TWTY_FIX32);
  EXPECT_TRUE(d->jfif);
  EXPECT_FALSE(d->fileMechanism);
  EXPECT_TRUE(d->nativeMechanism);
  EXPECT_EQ(d->pages, 3);
  // A relative image path is joined to the folder passed as the second argument.
  EXPECT_EQ(d->imagePath, "/base/pages/one.bmp");
  EXPECT_FALSE(d->faultOpen);
  EXPECT_TRUE(d->faultEnable);
  EXPECT_EQ(d->faultTransferPage, 2);
  EXPECT_EQ(d->faultTransfer.rc, 1);
  EXPECT_EQ(d->faultTransfer.cc, 20);
  EXPECT_EQ(d->faultCancelPage, 3);
  EXPECT_EQ(d->faultCloseRequestPage, 4);
  EXPECT_EQ(d->faultHangPage, 5);
  EXPECT_EQ(d->pageDelay, 1500);
  EXPECT_EQ(d->cancelDelay, 250);
  // The names are stored in lower case: "Layout" becomes "layout".
  EXPECT_EQ(d->refused, (std::vector<std::string>{"layout", "file_setup"}));
}

TEST(ParseVirtualSource, MistakesNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "the source has no name"},
      {"name = A\ncolour = red\n", "line 2: unknown key 'colour'"},
      {"name = A\njust words\n", "line 2: expected key = value"},
      {"name = A\nresolution = range fix32 75 1200\n", "line 2: resolution container"},
      {"name = A\nresolution = array int 1\n", "line 2: resolution item type"},
      {"name = A\nresolution = array uint16 70000\n", "line 2: resolution value '70000'"},
      {"name = A\npage_size = 8,5 11\n", "line 2: page_size"},
      {"name = A\npages = 0\n", "line 2: pages"},
      {"name = A\njfif = perhaps\n", "line 2: jfif must be yes or no"},
      {"name = A\nmechanisms = memory\n", "line 2: mechanisms"},
      {"name = A\nfault_transfer = 1 2\n", "line 2: fault_transfer"},
      {"name = A\nfault_hang = 0\n", "line 2: fault_hang"},
      {"name = A\npage_delay = soon\n", "line 2: page_delay"},
      {"name = A\nfault_refuse = enable\n", "line 2: fault_refuse"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseVirtualSource(c.text, "/", error)) << c.text;
    // Only the beginning is compared, so a message may go on with more detail.
    EXPECT_TRUE(error.starts_with(c.error)) << c.text << " -> " << error;
  }
}

TEST(RenderPage, SamplesTheFrameOfThePicture) {
  // A 100 dpi picture of an 8 x 10 inch page whose pixels tell their own position.
  PageImage page{8, 10, image::Bitmap::create(800, 1000, image::PixelFormat::Rgb24)};
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 800; ++x) {
      std::uint8_t* p = page.picture.row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x % 256);
      p[1] = static_cast<std::uint8_t>(y % 256);
      // The third byte packs what the other two lose: x / 256 and y / 256 are at most 3 each, so
      // pixel (799, 999) holds 3 * 16 + 3 = 51.
      p[2] = static_cast<std::uint8_t>(x / 256 * 16 + y / 256);
    }
  // The frame is 2 x 3 inches, so at 100 dpi it gives 200 x 300 pixels from column 100 and row 200
  // of the picture.
  const image::Bitmap same = RenderPage(page, 1, 2, 3, 5, 100, 100, false);
  ASSERT_EQ(same.width, 200);
  ASSERT_EQ(same.height, 300);
  for (int j = 0; j < same.height; j += 7)
    for (int i = 0; i < same.width; i += 5)
      ASSERT_EQ(0, std::memcmp(same.row(j) + 3 * i, page.picture.row(200 + j) + 3 * (100 + i), 3))
          << i << "," << j;

  // Twice the picture's resolution, in grey: each page pixel twice, by luminance.
  const image::Bitmap grey = RenderPage(page, 1, 2, 3, 5, 200, 200, true);
  ASSERT_EQ(grey.format, image::PixelFormat::Gray8);
  ASSERT_EQ(grey.width, 400);
  ASSERT_EQ(grey.height, 600);
  for (int j = 0; j < grey.height; j += 11)
    for (int i = 0; i < grey.width; i += 13) {
      // Two scan pixels fall on each picture pixel in both directions, hence the halves: scan
      // column 13 reads picture column 100 + 6 = 106.
      const std::uint8_t* p = page.picture.row(200 + j / 2) + 3 * (100 + i / 2);
      // The weights add up to 1000, and the 500 rounds to the nearest value instead of down.
      const int luminance = (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000;
      ASSERT_EQ(grey.row(j)[i], luminance) << i << "," << j;
    }
}

// At 9600 dpi the page would be 81600 x 105600 pixels, over 25 GB at three bytes each. It must end
// in an ImageError.
TEST(RenderPage, RefusesAPageTooLargeForMemory) {
  const PageImage page{8.5, 11, {}};
  EXPECT_THROW(RenderPage(page, 0, 0, 8.5, 11, 9600, 9600, false), image::ImageError);
}

TEST(RenderPage, TheChartHasItsColourBlocks) {
  // The empty bitmap selects the chart; at 20 dpi the full page is 170 x 220 pixels.
  const PageImage page{8.5, 11, {}};
  const image::Bitmap chart = RenderPage(page, 0, 0, 8.5, 11, 20, 20, false);
  ASSERT_EQ(chart.width, 170);
  ASSERT_EQ(chart.height, 220);
  // The first block (red) a third of an inch in, halfway down its row.
  const std::uint8_t* red = chart.row(30) + 3 * 16;
  // Bounds instead of exact values, so the test asks for a clear red and not for one shade.
  EXPECT_GT(red[0], 180);
  EXPECT_LT(red[1], 80);
  EXPECT_LT(red[2], 80);
  const std::uint8_t* corner = chart.row(0);
  EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);  // the border
}

}  // namespace
}  // namespace tarvix::twain
