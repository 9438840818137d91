// How the host screen names displays: extended desktops by their place, then the system's name
// for the monitor, then "Main screen", then "Screen" and the identifier.

#include "App/Views/ShareView/DisplayNaming.h"
#include "Platform/Screen/X11FrameSource.h"
#include "fixtures/EdidBlock.h"
#include "fixtures/TestXServer.h"
#include "fixtures/XAtom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qm;

namespace {

// Every display gets the same bounds, so only the ids tell them apart.
CaptureDisplay display(std::uint32_t id) { return CaptureDisplay{id, QRect(0, 0, 1920, 1080)}; }

}  // namespace

TEST(DisplayNaming, NameTable)
{
    // Display 11 is the fifth in this list, which is why it is named "Screen 5".
    const std::vector<CaptureDisplay> displays = {display(3), display(5), display(7), display(9), display(11)};
    // The third field marks the main display, here 3; 11 is neither labelled nor main.
    const std::vector<DisplayLabel> labels = {{3, QString(), true},
                                              {5, QStringLiteral("Quillimarch 1"), false},
                                              {7, QStringLiteral("Quillimarch 2"), false},
                                              {9, QStringLiteral("DELL U2720Q"), false},
                                              {11, QString(), false}};
    // Extended desktops are numbered by their place in this list from 1, so 5 is "Extended 1" and
    // 7 is "Extended 2".
    const std::vector<std::uint32_t> twoDesktops = {5, 7};
    const std::vector<std::uint32_t> firstRemoved = {7};
    // A 0 stays where the first desktop was, so 7 keeps second place and stays "Extended 2".
    const std::vector<std::uint32_t> firstGone = {0, 7};
    const std::vector<std::uint32_t> none;
    struct Case {
        const char* what;
        const std::vector<std::uint32_t>& extended;
        std::uint32_t id;
        QString shortName;
    };
    const Case cases[] = {
        {"the second desktop of two", twoDesktops, 7, "Extended 2"},
        {"renumbered once the first is removed", firstRemoved, 7, "Extended 1"},
        {"a gone desktop still holds its place", firstGone, 7, "Extended 2"},
        {"a desktop before the monitor's own name", twoDesktops, 5, "Extended 1"},
        {"a desktop of an earlier run: the monitor's name", none, 5, "Quillimarch 1"},
        {"a physical monitor by its name", twoDesktops, 9, "DELL U2720Q"},
        {"the main display that nothing names", none, 3, "Main screen"},
        {"another display that nothing names: its place, not its identifier", none, 11, "Screen 5"},
        {"a display the system does not list", none, 13, "Screen 13"},
    };
    // Each case builds its naming context from the listed displays, that case's desktops and the
    // labels.
    for (const Case& c : cases)
        EXPECT_EQ(naming::shortName(c.id, {displays, c.extended, labels}), c.shortName) << c.what;
}

TEST(DisplayNaming, ScreenNameLooksOnlyAtListedDisplays)
{
    const std::vector<CaptureDisplay> displays = {display(3)};
    const std::vector<std::uint32_t> extended = {4};
    const std::vector<DisplayLabel> labels = {{3, QStringLiteral("Left"), true}, {4, QStringLiteral("Right"), false}};
    EXPECT_EQ(naming::screenName(3, {displays, extended, labels}), "Left");
    // 0 is a viewer that watches nothing; 4 is not listed even though it is a desktop with a name.
    EXPECT_EQ(naming::screenName(0, {displays, extended, labels}), "Screen 0");
    EXPECT_EQ(naming::screenName(4, {displays, extended, labels}), "Screen 4");
    // monitorName reads only the labels, so 4 has a name even though screenName would not use it,
    // and 5 has no label at all.
    EXPECT_EQ(naming::monitorName(4, labels), "Right");
    EXPECT_EQ(naming::monitorName(5, labels), std::nullopt);
}

class DisplayNamingOnX11 : public test::XServerTest {};

TEST_F(DisplayNamingOnX11, AMonitorIsCalledByItsEdidProductName)
{
    // Gives output 0 an EDID whose product name is "Meeting Room".
    ASSERT_TRUE(xserver().setEdid(0, test::edidBlock("Meeting Room")).ok());
    X11FrameSource source(xserver().display());
    // The display id is the interned atom of the output's name.
    const std::uint32_t id = test::internAtom(xserver().display(), "DUMMY0");
    const std::vector<CaptureDisplay> displays = {display(id)};
    const std::vector<std::uint32_t> none;
    // The label can show up only after the server takes the EDID, so this polls every 20 ms for up
    // to 20 s; `name` keeps the last try for the failure message.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QString name;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<DisplayLabel> labels = source.labels();
        name = naming::shortName(id, {displays, none, labels});
        if (name == QStringLiteral("Meeting Room"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(name, "Meeting Room");
}
