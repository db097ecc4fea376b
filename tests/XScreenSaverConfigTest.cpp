// xscreensaver's settings dialog for Zulp, data/zulp.xml, against the options
// zulp takes and the panel's own slider.
#include "ModuleState.h"
#include "Options.h"
#include "ProgramRunner.h"
#include "SaverFixture.h"
#include "ScreenSaverModule.h"
#include "Slider.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The value of an attribute of an element, as written: name="value".
std::string Attribute(const std::string& element, const std::string& name) {
  // The leading space and the =" after the name make the match exact: "arg" is not found in
  // arg-set="...", nor "low" in _low-label="...". An attribute therefore has to follow a space,
  // not a line break or a tab, to be found.
  const std::string opening = " " + name + "=\"";
  const size_t start = element.find(opening);
  if (start == std::string::npos) return "";
  const size_t value = start + opening.size();
  return element.substr(value, element.find('"', value) - value);
}

// The first start tag of an element, from '<' to '>'.
std::string Element(const std::string& xml, const std::string& tag) {
  // A hit may be only the beginning of a longer tag name, so the character after the name decides,
  // and the search goes on one character further when it does not fit.
  for (size_t at = xml.find("<" + tag); at != std::string::npos; at = xml.find("<" + tag, at + 1)) {
    const char next = xml[at + 1 + tag.size()];
    // The tag ends at the first '>' after its start, so no attribute value in the dialog may
    // contain a bare one.
    if (next == ' ' || next == '\n' || next == '/' || next == '>') return xml.substr(at, xml.find('>', at) - at + 1);
  }
  return "";
}

// Looks up an option as it is typed, dashes included: the table holds "size" where the dialog
// writes "--size". Null when zulp has no such option, so callers assert on the result before they
// read from it.
const host::OptionSpec* Option(const std::string& argument) {
  for (const host::OptionSpec& spec : host::OptionTable()) {
    if ("--" + std::string(spec.name) == argument) return &spec;
  }
  return nullptr;
}

class XScreenSaverConfigTest : public SaverFixture {};

TEST_F(XScreenSaverConfigTest, DialogMatchesTheOptionsAndThePanelsSlider) {
  const std::string xml = ReadWholeFile(ZULP_XML);
  ASSERT_FALSE(xml.empty());
  EXPECT_EQ(Attribute(Element(xml, "screensaver"), "name"), "zulp");

  const std::string command = Attribute(Element(xml, "command"), "arg");
  EXPECT_EQ(command, "--root");
  ASSERT_NE(Option(command), nullptr);
  // A null argument in the table marks an option that stands alone; --size and --image-folder must
  // have one, because the dialog puts a value in place of their '%'.
  EXPECT_EQ(Option(command)->argument, nullptr);

  const std::string slider = Element(xml, "number");
  const std::string sizeArgument = Attribute(slider, "arg");
  EXPECT_EQ(sizeArgument, "--size %");
  // Cut at the first space, "--size %" leaves "--size", the form that Option compares.
  ASSERT_NE(Option(sizeArgument.substr(0, sizeArgument.find(' '))), nullptr);
  EXPECT_NE(Option("--size")->argument, nullptr);

  const std::string fps = Attribute(Element(xml, "boolean"), "arg-set");
  EXPECT_EQ(fps, "--fps");
  ASSERT_NE(Option(fps), nullptr);
  EXPECT_EQ(Option(fps)->argument, nullptr);

  // The picture's sources: each option one choice zulp takes, the first none
  // (the Advanced tab's); and the folder, a value of its own.
  std::vector<host::PictureSource> sources;
  // Every option tag is visited in the order of the file, because the comparison after the loop is
  // of the whole list, order and length included.
  for (size_t at = xml.find("<option"); at != std::string::npos; at = xml.find("<option", at + 1)) {
    const std::string option = xml.substr(at, xml.find('>', at) - at + 1);
    const std::string set = Attribute(option, "arg-set");
    std::istringstream split(set);
    // Splitting at white space turns the attribute into words as a command line would have them;
    // an empty or absent arg-set gives no words, and so the options' defaults.
    std::vector<std::string> words{std::istream_iterator<std::string>(split), std::istream_iterator<std::string>()};
    host::Options options;
    std::string error;
    EXPECT_TRUE(host::ParseOptions(words, options, error)) << set << ": " << error;
    sources.push_back(options.pictureFrom);
  }
  EXPECT_EQ(sources, (std::vector<host::PictureSource>{host::PictureSource::AsXScreenSaverSays,
                                                       host::PictureSource::Desktop, host::PictureSource::Images}));
  const std::string folder = Attribute(Element(xml, "file"), "arg");
  EXPECT_EQ(folder, "--image-folder %");
  ASSERT_NE(Option("--image-folder"), nullptr);
  EXPECT_NE(Option("--image-folder")->argument, nullptr);

  // The same range, default and labels as the module's own panel.
  MakeScene(400, 300);
  // Set before the panel opens, since the slider's value is compared with the dialog's default
  // further down.
  gSize = 20.0;
  module_start_config(fView);
  ASSERT_NE(gSizeSlider, nullptr);
  int32 minimum = 0, maximum = 0;
  gSizeSlider->GetLimits(&minimum, &maximum);
  // The numbers are compared as text, so the dialog has to write them plainly: "5" would match a
  // limit of 5, "05" or "5.0" would not.
  EXPECT_EQ(Attribute(slider, "low"), std::to_string(minimum));
  EXPECT_EQ(Attribute(slider, "high"), std::to_string(maximum));
  EXPECT_EQ(Attribute(slider, "default"), std::to_string(gSizeSlider->Value()));
  EXPECT_EQ(Attribute(slider, "_label"), gSizeSlider->Label());
  EXPECT_EQ(Attribute(slider, "_low-label"), gSizeSlider->MinLimitLabel());
  EXPECT_EQ(Attribute(slider, "_high-label"), gSizeSlider->MaxLimitLabel());
  module_stop_config();
}

}  // namespace
