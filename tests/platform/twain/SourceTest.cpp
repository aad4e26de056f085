/*
 * Checks TTwainSource against virtual sources whose behaviour is set by a short text description,
 * with lines for capabilities, page size and simulated faults. A test writes the description,
 * opens a manager on it and takes the one source listed, then usually opens it and goes on to
 * capabilities, transfer set-up or enabling. Calls that can't be carried out report it through
 * their result instead of throwing, and the getters leave the caller's variable as it was.
 */
#include <gtest/gtest.h>

#include "tests/platform/twain/VirtualFixture.h"

namespace tarvix::twain {
namespace {

class SourceTest : public test::VirtualFixture {
 protected:
  // Lists a single source, because the description goes to the same file name each time. The
  // pointer comes from m_manager, so the next call, which replaces that manager, ends its use;
  // fetch it anew in loops. It is null when the description is not accepted.
  TTwainSource* only(const std::string& description) {
    writeSource("s.tvs", description);
    m_manager = openManager();
    return m_manager->source(0);
  }
  std::unique_ptr<TTwainManager> m_manager;
};

TEST_F(SourceTest, OpenAndCloseTrackTheState) {
  TTwainSource* source = only("name = A\n");
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->isOpen());
  EXPECT_TRUE(source->open());
  EXPECT_TRUE(source->open());  // nothing happens when open
  EXPECT_TRUE(source->isOpen());
  // Opens are not counted: one close is enough after two opens.
  source->close();
  EXPECT_FALSE(source->isOpen());
  source->close();
}

TEST_F(SourceTest, EverythingFailsOnAClosedOrRefusingSource) {
  // With fault_open the source stays closed, so the calls below all meet a closed source.
  TTwainSource* source = only("name = A\nfault_open = yes\n");
  EXPECT_FALSE(source->open());
  // A marker value: the failed read below must leave it alone.
  long double width = 7;
  EXPECT_FALSE(source->getCapability(ICAP_XRESOLUTION));
  EXPECT_FALSE(source->getCapabilityTexts(ICAP_XRESOLUTION, ','));
  EXPECT_FALSE(source->getFix32OneValue(ICAP_PHYSICALWIDTH, width));
  EXPECT_EQ(width, 7);
  EXPECT_FALSE(source->setUInt16(ICAP_PIXELTYPE, TWPT_GRAY));
  EXPECT_FALSE(source->setImageLayout(0, 0, 1, 1));
  EXPECT_FALSE(source->setupFileTransfer("/tmp/x.bmp", tfBMP));
  EXPECT_FALSE(source->enable());
}

TEST_F(SourceTest, CapabilitiesAsTexts) {
  TTwainSource* source =
      only("name = A\nresolution = enumeration fix32 75 150\npage_size = 8.5 11.69\njfif = yes\n");
  ASSERT_TRUE(source->open());
  const auto resolution = source->getCapabilityTexts(ICAP_XRESOLUTION, ',');
  ASSERT_TRUE(resolution);
  EXPECT_EQ(resolution->container, TWON_ENUMERATION);
  // The second argument is the decimal separator, and a whole FIX32 number still gets one decimal:
  // 75 becomes "75,0".
  EXPECT_EQ(resolution->values, (std::vector<std::string>{"75,0", "150,0"}));
  // Integers come without decimals. 2 is TWFF_BMP and 4 is TWFF_JFIF, which is there because of
  // jfif = yes.
  EXPECT_EQ(source->getEnumerationTexts(ICAP_IMAGEFILEFORMAT, ','),
            (std::vector<std::string>{"2", "4"}));
  EXPECT_FALSE(source->getEnumerationTexts(ICAP_BITDEPTH, ','));  // a one value
  long double width = 0;
  EXPECT_TRUE(source->getFix32OneValue(ICAP_PHYSICALWIDTH, width));
  // FIX32 holds fractions in steps of 1/65536, about 0.000015, so the tolerance leaves room for
  // rounding.
  EXPECT_NEAR(static_cast<double>(width), 8.5, 1e-4);
}

TEST_F(SourceTest, PageSizeChangesOnlyOnAFix32OneValue) {
  // Two ways to have no usable size: none at all, or one of another item type. The uint16 value is
  // not converted, even though 12 would fit a FIX32.
  for (const char* size : {"page_size = none\n", "page_size = 9 12\npage_size_type = uint16\n"}) {
    TTwainSource* source = only(std::string("name = A\n") + size);
    ASSERT_TRUE(source->open());
    // A caller can preset a default height and ignore the result, since a failed read does not
    // touch it.
    long double height = 11.69L;
    EXPECT_FALSE(source->getFix32OneValue(ICAP_PHYSICALHEIGHT, height)) << size;
    EXPECT_EQ(height, 11.69L) << size;
  }
}

TEST_F(SourceTest, SetsAreAcceptedOnlyOnSuccessAndTheMechanismIsRecordedAnyway) {
  TTwainSource* source = only("name = A\nmechanisms = native\nresolution = range fix32 75 600 1\n");
  EXPECT_FALSE(source->setUInt16(ICAP_XFERMECH, TWSX_FILE));  // closed
  // transferMechanism() tells what was last asked for, not what the source agreed to: file
  // transfer is recorded here while closed, and again below after a source offering only native
  // has refused it.
  EXPECT_EQ(source->transferMechanism(), TWSX_FILE);
  ASSERT_TRUE(source->open());
  EXPECT_FALSE(source->setUInt16(ICAP_XFERMECH, TWSX_FILE));
  EXPECT_EQ(source->transferMechanism(), TWSX_FILE);
  EXPECT_TRUE(source->setUInt16(ICAP_XFERMECH, TWSX_NATIVE));
  EXPECT_EQ(source->transferMechanism(), TWSX_NATIVE);
  EXPECT_TRUE(source->setFix32(ICAP_XRESOLUTION, 300));
  EXPECT_FALSE(source->setFix32(ICAP_XRESOLUTION, 1200));  // outside the range
  EXPECT_TRUE(source->setBool(CAP_INDICATORS, false));
  EXPECT_TRUE(source->setImageLayout(1, 2, 5, 8));
  // The first and third arguments are the left and right edges, so this frame would end at 1
  // before it starts at 5.
  EXPECT_FALSE(source->setImageLayout(5, 2, 1, 8));  // empty frame
}

TEST_F(SourceTest, AResolutionOfARangeMustLieOnOneOfItsSteps) {
  // A value must be the minimum plus a whole number of steps, within the limits. 2400 is 75 + 31 *
  // 75 and passes; 100 falls between 75 and 150 and fails. The maximum itself counts: 600 is 50 +
  // 11 * 50. Without a step the limits still hold, so 1300 is over 1200.
  const struct {
    const char* range;
    long double value;
    bool accepted;
  } cases[] = {{"50 600 50", 100, true},     {"50 600 50", 75, false},   {"50 600 50", 600, true},
               {"50 600 50", 100.5L, false}, {"75 9600 75", 2400, true}, {"75 9600 75", 100, false},
               {"10 1200 0", 333.25L, true},  // a step of 0 takes every value
               {"10 1200 0", 1300, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.range) + ": " + std::to_string(static_cast<double>(c.value)));
    TTwainSource* source =
        only(std::string("name = A\nresolution = range fix32 ") + c.range + "\n");
    ASSERT_TRUE(source->open());
    EXPECT_EQ(source->setFix32(ICAP_XRESOLUTION, c.value), c.accepted);
    // The single resolution line governs both axes.
    EXPECT_EQ(source->setFix32(ICAP_YRESOLUTION, c.value), c.accepted);
  }
}

TEST_F(SourceTest, ADescriptionCanMakeSetUpCallsRefused) {
  // One word can cover several calls: resolution refuses both axes, file_setup both formats. jfif
  // = yes matters here, since JPEG would otherwise be refused for not being offered.
  TTwainSource* source = only(
      "name = A\njfif = yes\nfault_refuse = xfermech pixeltype bitdepth units resolution "
      "indicators layout file_setup\n");
  ASSERT_TRUE(source->open());
  EXPECT_FALSE(source->setUInt16(ICAP_XFERMECH, TWSX_NATIVE));
  EXPECT_FALSE(source->setUInt16(ICAP_PIXELTYPE, TWPT_GRAY));
  EXPECT_FALSE(source->setUInt16(ICAP_BITDEPTH, 8));
  EXPECT_FALSE(source->setUInt16(ICAP_UNITS, TWUN_INCHES));
  EXPECT_FALSE(source->setFix32(ICAP_XRESOLUTION, 300));
  EXPECT_FALSE(source->setFix32(ICAP_YRESOLUTION, 300));
  EXPECT_FALSE(source->setBool(CAP_INDICATORS, false));
  EXPECT_FALSE(source->setImageLayout(0, 0, 1, 1));
  EXPECT_FALSE(source->setupFileTransfer("/tmp/a.bmp", tfBMP));
  EXPECT_FALSE(source->setupFileTransfer("/tmp/a.jpg", tfJPEG));
  // Everything else still works.
  EXPECT_TRUE(source->getCapability(ICAP_XRESOLUTION));
  // Refused set-up calls do not block enabling.
  EXPECT_TRUE(source->enable());
}

TEST_F(SourceTest, FileSetUpChecksNameAndFormat) {
  TTwainSource* source = only("name = A\njfif = no\n");
  ASSERT_TRUE(source->open());
  // 255 characters with the slash, the longest name accepted; the one with "x" added has 256.
  const std::string longest = "/" + std::string(254, 'n');
  EXPECT_TRUE(source->setupFileTransfer(longest, tfBMP));
  EXPECT_EQ(source->transferFileName(), longest);
  EXPECT_FALSE(source->setupFileTransfer(longest + "x", tfBMP));
  EXPECT_FALSE(source->setupFileTransfer("", tfBMP));
  EXPECT_FALSE(source->setupFileTransfer("/tmp/a.jpg", tfJPEG));  // not offered
  // Three refused calls later, the last accepted name and format still stand, unlike the transfer
  // mechanism, which is recorded even on refusal.
  EXPECT_EQ(source->transferFileName(), longest);
  EXPECT_EQ(source->transferFileFormat(), tfBMP);
}

TEST_F(SourceTest, EnableFailsWhenRefused) {
  TTwainSource* source = only("name = A\nfault_enable = yes\n");
  ASSERT_TRUE(source->open());
  EXPECT_FALSE(source->enable());
  EXPECT_FALSE(source->isEnabled());
  // A refused enable leaves the source open, so the caller still has to close it.
  EXPECT_TRUE(source->isOpen());
}

TEST_F(SourceTest, IdentityTextsAreCut) {
  // Texts are cut to 33 bytes, but never inside a UTF-8 character. The name drops from 40 to 33.
  // The family is 32 letters plus a two-byte character, 34 bytes in all; cutting at 33 would split
  // that character, so it goes entirely and 32 remain. The source need not be open for this.
  TTwainSource* source =
      only("name = " + std::string(40, 'N') + "\nfamily = " + std::string(32, 'F') + "\xC3\xA4\n");
  EXPECT_EQ(source->ProductName(), std::string(33, 'N'));
  EXPECT_EQ(source->ProductFamily(), std::string(32, 'F'));
}

}  // namespace
}  // namespace tarvix::twain
