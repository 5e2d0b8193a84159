/*
 * Checks the table that ties COM1 to COM9 to device paths, both through direct port calls and
 * through option strings such as COM2=/dev/pts/5. The table outlives a single test, so the fixture
 * copies it before the test body and writes it back afterwards. The option cases compare a full
 * copy with the saved one, which also catches a change to the wrong port.
 */
#include "platform/Comm.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Port n sits at index n - 1, so COM9 is the last element, at index 8.
std::array<std::string, 9> MapSnapshot()
{
    std::array<std::string, 9> devices;
    for (int port = 1; port <= 9; ++port)
        devices[port - 1] = CommPortDevice(port);
    return devices;
}

// Puts the whole map back when the test ends.
class CommPortMapTest : public testing::Test {
protected:
    ~CommPortMapTest() override
    {
        for (int port = 1; port <= 9; ++port)
            SetCommPortDevice(port, m_saved[port - 1]);
    }

    // Filled while the fixture is constructed, so before the test body can change the map.
    std::array<std::string, 9> m_saved = MapSnapshot();
};

} // namespace

TEST_F(CommPortMapTest, TheFirstFourPortsAreTheFirstFourSerialDevices)
{
    EXPECT_EQ(CommPortDevice(1), "/dev/ttyS0");
    EXPECT_EQ(CommPortDevice(4), "/dev/ttyS3");
    for (int port : {0, 5, 9, 10, -1})
        EXPECT_EQ(CommPortDevice(port), "") << port;
}

TEST_F(CommPortMapTest, PortsOutsideOneToNineCannotBeMapped)
{
    SetCommPortDevice(0, "/dev/x");
    SetCommPortDevice(10, "/dev/x");
    EXPECT_EQ(CommPortDevice(0), "");
    EXPECT_EQ(CommPortDevice(10), "");
    // Ports 0 and 10 read as empty even if a call had written to a neighbour, so all nine are
    // compared.
    EXPECT_EQ(MapSnapshot(), m_saved);
}

struct OptionCase {
    const char* option;
    int port; // 0: refused
    const char* device;
};

void PrintTo(const OptionCase& row, std::ostream* out) { *out << testing::PrintToString(row.option); }

class CommPortOptionTest : public CommPortMapTest, public testing::WithParamInterface<OptionCase> {};

TEST_P(CommPortOptionTest, MapsOnlyWellFormedOptions)
{
    const OptionCase& row = GetParam();
    EXPECT_EQ(SetCommPortFromOption(row.option), row.port != 0);
    // For COM2=/dev/pts/5 the expected map differs from the saved one at index 1; a refused row
    // expects no difference.
    std::array<std::string, 9> expected = m_saved;
    if (row.port != 0)
        expected[row.port - 1] = row.device;
    EXPECT_EQ(MapSnapshot(), expected);
}

INSTANTIATE_TEST_SUITE_P(Options, CommPortOptionTest,
    testing::Values(OptionCase{"COM2=/dev/pts/5", 2, "/dev/pts/5"},
                    OptionCase{"com9=/dev/serial/by-id/usb-ta_1-if00", 9, "/dev/serial/by-id/usb-ta_1-if00"},
                    OptionCase{"Com1=/dev/ttyUSB0", 1, "/dev/ttyUSB0"},
                    OptionCase{"COM3=/dev/a=b", 3, "/dev/a=b"},
                    OptionCase{"COM0=/dev/x", 0, ""}, OptionCase{"COM10=/dev/x", 0, ""},
                    OptionCase{"COM2", 0, ""}, OptionCase{"COM2=", 0, ""}, OptionCase{"=/dev/x", 0, ""},
                    OptionCase{"COM2:/dev/x", 0, ""}, OptionCase{"COM2 =/dev/x", 0, ""},
                    OptionCase{"COM2=dev/x", 0, ""}, OptionCase{"LPT1=/dev/lp0", 0, ""},
                    OptionCase{"", 0, ""}), CaseName());
