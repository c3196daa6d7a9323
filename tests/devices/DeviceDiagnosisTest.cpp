// The device diagnosis dialog on a simulated bus: FireWire devices with their caution marks and
// reasons. Its own program, outside the TSan build: Qt's image loading runs on threads of QtGui.

#include "SimulatedAvcBus.h"

#include "sources/AVCVideoDevice.h"
#include "sources/AvcCodecChecks.h"
#include "sources/DeviceDiagnosisController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTableWidget>

using namespace avcsim;

namespace {

class AvcBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = std::make_shared<SimBus>();
        AVCVideoDevice::setBusFactory([b = bus] { return b; });
        AvcCodecChecks::setDecoderLookup(nullptr);
    }

    std::shared_ptr<SimBus> bus;
};

TEST_F(AvcBase, DiagnosisDialogListsFireWireDevicesWithTheirReasons)
{
    auto good = bus->add(1, "Good Cam");
    good->dv = true;
    auto bad = bus->add(2, "Odd Cam");
    bad->dv = true, bad->dvModeByte = 0x33;
    DeviceDiagnosisController dialog;
    dialog.ShowDeviceDiagnostics();
    ASSERT_EQ(dialog.deviceList()->rowCount(), 2);
    EXPECT_EQ(dialog.deviceList()->item(0, 1)->text(), "Good Cam");
    EXPECT_TRUE(dialog.deviceList()->item(0, 0)->icon().isNull());
    EXPECT_FALSE(dialog.deviceList()->item(1, 0)->icon().isNull());
    dialog.deviceList()->selectRow(0);
    EXPECT_EQ(dialog.detailsText(), "This device appears to be working correctly.\n\n");
    dialog.deviceList()->selectRow(1);
    EXPECT_TRUE(dialog.detailsText().contains("This DV device is of an unknown type."));

    // What a person sees, for review: build/.../device-diagnosis.png
    const QString png = QDir(qEnvironmentVariable("ORVANE_BINARY_DIR", QDir::tempPath())).filePath("device-diagnosis.png");
    EXPECT_TRUE(dialog.grab().save(png));
}

} // namespace
