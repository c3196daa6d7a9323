/*
 * Registers the built-in kinds in one call, then looks up one kind in each of four registries:
 * atoms, LUT parsers, video devices and side bar items.
 */
#include "app/StartupRegistrations.h"
#include "controls/SideBarItem.h"
#include "foundation/FourCC.h"
#include "recording/movie/Atom.h"
#include "sources/lut/KTLutParser.h"
#include "sources/VideoDeviceClasses.h"

#include <gtest/gtest.h>

namespace {

TEST(StartupRegistrations, EveryKindIsFoundAfterStartUp)
{
    // Must precede the lookups, which use EXPECT so that one failing registry does not hide the
    // others.
    StartupRegistrations::registerBuiltInKinds();
    EXPECT_TRUE(Atom::isRegistered(FourCC("mvhd")));
    EXPECT_NE(KTLutParser::lutParserOfType(QStringLiteral("cube")), nullptr);
    EXPECT_NE(VideoDeviceClasses::makeDevice(QStringLiteral("TestPatternVideoDevice")), nullptr);
    EXPECT_NE(SideBarItem::sideBarItemOfType(QStringLiteral("SliderItem"),
                                             {{QStringLiteral("SideBarItemNameKey"), QStringLiteral("Gain")}}),
              nullptr);
}

} // namespace
