// The Phone Numbers dialog of the built program on a desktop (Xvfb and openbox),
// against ta-sim with a table laid out unlike the usual one, typed into as a user
// does: the box that names the entries the answer lacks, one number typed, OK.
// The adapter afterwards holds what it held with that one number changed, and the
// entries that were not read got no write.
#include "tests/support/AdapterLayouts.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Desktop.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"
#include "tests/support/Transcript.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(MsnDialogOnADesktop, OkChangesOnlyTheTypedNumberOfATableThatLacksEntries)
{
    const auto row = std::find_if(kAdapterLayouts.begin(), kAdapterLayouts.end(),
                                  [](const AdapterLayout& layout) { return layout.name == std::string("TwoMissingNineToZero"); });
    ASSERT_NE(row, kAdapterLayouts.end());
    const std::unique_ptr<Desktop> desktop = Desktop::Start();
    if (!desktop || !desktop->Started())
        GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_TRUE(desktop->Managed()) << "openbox did not take the screen; it said:\n" << desktop->ManagerLog();

    TempDir dir;
    WriteFileText(dir.File("numbers"), LayoutState(kLayoutNumbers));
    std::vector<std::string> simArgs = row->args;
    simArgs.insert(simArgs.end(), {"--state", dir.File("numbers"), "--transcript", dir.File("transcript")});
    TaSim sim(simArgs);
    ASSERT_FALSE(sim.DevicePath().empty());
    // No settings file: the dialog opens COM3.
    std::vector<std::string> environment = desktop->Environment();
    environment.push_back("XDG_RUNTIME_DIR=" + dir.Path());
    OwnedChild program(SpawnChild(VEMTIX_PATH,
                                  {"-platform", "xcb", "--windir", dir.File("windows"), "--drive-root", dir.Path(),
                                   "--port", "COM3=" + sim.DevicePath()},
                                  desktop->DevNull(), -1, environment));
    ASSERT_TRUE(program.Running());
    const std::string main = desktop->WaitForWindow("CAPI 1.1A CONFIGURATION");
    ASSERT_NE(main, "");

    ASSERT_TRUE(desktop->Type(main, {"alt+o", "m"}));
    // Entries 0 and 7 are not in the answer: a box says so before the dialog shows.
    const std::string box = desktop->WaitForWindow("Vemtix Windows Application");
    ASSERT_NE(box, "") << "no box named the missing entries";
    ASSERT_TRUE(desktop->Type(box, {"Return"}));
    const std::string numbers = desktop->WaitForWindow("Phone Numbers");
    ASSERT_NE(numbers, "");
    // OK, Cancel, MSN0, MSN1.
    ASSERT_TRUE(desktop->Type(numbers, {"Tab", "Tab", "Tab"}));
    ASSERT_TRUE(desktop->TypeText(numbers, kChangedNumber));
    ASSERT_TRUE(desktop->Type(numbers, {"Return"}));
    ASSERT_TRUE(desktop->WaitForNoWindow("Phone Numbers"));

    const std::string held = LayoutState(LayoutHeldAfterChange(*row));
    EXPECT_TRUE(WaitFor([&] { return ReadFileText(dir.File("numbers")) == held; }, Desktop::kPatienceMs))
        << ReadFileText(dir.File("numbers"));
    program.Stop();
    sim.Stop();
    const std::string received = TranscriptReceived(dir.File("transcript"));
    EXPECT_NE(received.find("AT&Z1=" + kChangedNumber + "\r"), std::string::npos) << received;
    for (const int n : row->missing)
        EXPECT_EQ(received.find("AT&Z" + std::to_string(n) + "="), std::string::npos) << received;
}
