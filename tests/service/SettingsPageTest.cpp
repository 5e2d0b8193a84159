// The settings page against the driver's SettingsBlock: what the first display
// shows of a block, what Apply writes back, and blocks too small for the settings.
#include "capi/CapiModule.h"
#include "capi/SettingsBlock.h"
#include "platform/GlobalMemory.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"
#include "tests/support/CaseName.h"
#include "tests/support/RunningProgram.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns a copy of the whole block, as long as GlobalSize reports. The copy does not depend on
// the lock, so one taken before Apply can be compared with the block afterwards.
std::vector<BYTE> BlockBytes(HGLOBAL handle)
{
    const auto* block = static_cast<const BYTE*>(GlobalLock(handle));
    std::vector<BYTE> bytes(block, block + GlobalSize(handle));
    GlobalUnlock(handle);
    return bytes;
}

// The block's bytes, as RunningProgram's MakeSettingsBlock lays them out.
std::vector<BYTE> Layout(WORD port, WORD speed, const std::string& init, DWORD size)
{
    std::vector<BYTE> bytes(size, 0);
    // Both indexes are stored low byte first: port 1 gives the bytes 1, 0 and 0xFFFF gives 0xFF,
    // 0xFF.
    const BYTE head[] = {static_cast<BYTE>(port), static_cast<BYTE>(port >> 8),
                         static_cast<BYTE>(speed), static_cast<BYTE>(speed >> 8)};
    for (DWORD i = 0; i < size && i < 4; ++i)
        bytes[i] = head[i];
    // No NUL is written here; the zero fill supplies it where there is room. In 35 bytes, 30
    // characters take bytes 4 to 33 and leave byte 34 as the NUL, while 31 characters fill the
    // block and have none.
    for (std::size_t i = 0; i < init.size() && 4 + i < size; ++i)
        bytes[4 + i] = static_cast<BYTE>(init[i]);
    return bytes;
}

RunningProgram::Options WithBlock(WORD port, WORD speed, const std::string& init, DWORD size = 64)
{
    RunningProgram::Options options;
    options.settings = {port, speed, init, size};
    return options;
}

void ClickApply(CVemtixView* view)
{
    // A click: the button's id, and its handle with BN_CLICKED (0) in the high word.
    view->SendMessage(WM_COMMAND, IDC_APPLY, view->m_btnApply.GetSafeHwnd());
}

} // namespace

TEST(SettingsPage, ShowsTheBlocksEntriesAndString)
{
    // An index past the end of its list shows as an empty selection, and the two lists are judged
    // separately: port 4 shows nothing while speed 2 beside it still shows 38400.
    const struct {
        WORD port;
        WORD speed;
        std::string port_text;
        std::string speed_text;
    } rows[] = {
        {2, 4, "COM3", "115200"},
        {0, 0, "COM1", "9600"},
        {3, 7, "COM4", ""},
        {4, 2, "", "38400"},
        {0xFFFF, 0xFFFF, "", ""},
    };
    for (const auto& row : rows) {
        // Each row needs a program of its own, since the page is filled from the block at its
        // first display only.
        RunningProgram program(WithBlock(row.port, row.speed, "AT&F1"));
        CVemtixView* view = program.View();
        EXPECT_EQ(view->m_comboPort.GetWindowText(), row.port_text) << row.port;
        EXPECT_EQ(view->m_comboBaud.GetWindowText(), row.speed_text) << row.speed;
        EXPECT_EQ(view->m_editInit.GetWindowText(), "AT&F1");
    }
}

TEST(SettingsPage, ApplyStoresTheSelectionsAndTheStringWithItsNul)
{
    RunningProgram program(WithBlock(2, 4, "ATZ"));
    CVemtixView* view = program.View();
    // Entries 1 and 2 are COM2 and 38400. Both differ from the loaded indexes 2 and 4, so the
    // block can match below only if Apply wrote them.
    view->m_comboPort.SetCurSel(1);
    view->m_comboBaud.SetCurSel(2);
    view->m_editInit.SetWindowText("AT&F");
    ClickApply(view);
    EXPECT_EQ(BlockBytes(program.settingsBlock), Layout(1, 2, "AT&F", 64));
    EXPECT_EQ(view->m_strInitString, "AT&F");
    EXPECT_EQ(view->m_strPort, "COM2");
    EXPECT_EQ(view->m_strBaud, "38400");

    // Empty: a lone NUL at byte 4, the bytes after it as they were.
    view->m_editInit.SetWindowText("");
    view->ApplySettings();
    // The length is given because the string starts with a NUL and would otherwise be taken as
    // empty. Byte 4, the old 'A', is now 0, and bytes 5 to 7 still hold "T&F".
    EXPECT_EQ(BlockBytes(program.settingsBlock), Layout(1, 2, std::string("\0T&F", 4), 64));
}

TEST(SettingsPage, AListWithoutSelectionIsStoredAsAllBitsSet)
{
    // Index 7 is in neither list, so both start without a selection.
    RunningProgram program(WithBlock(7, 7, "ATZ"));
    CVemtixView* view = program.View();
    view->ApplySettings();
    // A missing selection is CB_ERR, that is -1, which becomes 0xFFFF in the 16-bit field.
    EXPECT_EQ(BlockBytes(program.settingsBlock), Layout(0xFFFF, 0xFFFF, "ATZ", 64));

    view->m_comboBaud.SetCurSel(3);
    view->ApplySettings();
    // The speed now has a selection and the port still has none, so each field is stored by its
    // own state.
    EXPECT_EQ(BlockBytes(program.settingsBlock), Layout(0xFFFF, 3, "ATZ", 64));
}

TEST(SettingsPage, ThirtyCharactersAreStored)
{
    const std::string thirty = "AT&F1&C1&D2S0=0X4E1V1Q0&K3\\N3%";
    ASSERT_EQ(thirty.size(), 30u);
    // 35 bytes are an exact fit: 4 for the indexes, 30 for the characters and 1 for the NUL.
    RunningProgram program(WithBlock(1, 1, "ATZ", 35));
    MessageBoxCapture boxes;
    program.View()->m_editInit.SetWindowText(thirty);
    program.View()->ApplySettings();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(BlockBytes(program.settingsBlock), Layout(1, 1, thirty, 35));
}

TEST(SettingsPage, ThirtyOneCharactersFromTheBlockAreRefusedAndNothingIsStored)
{
    // A block of 35 bytes without a NUL: its string is the 31 characters up to its end.
    const std::string thirtyOne(31, 'X');
    RunningProgram program(WithBlock(2, 4, thirtyOne, 35));
    CVemtixView* view = program.View();
    ASSERT_EQ(view->m_editInit.GetWindowText(), thirtyOne);
    view->m_comboPort.SetCurSel(0);
    view->m_comboBaud.SetCurSel(0);
    // Taken after the selections were changed to 0, so the comparison below also proves that a
    // refused string holds back the port and speed, which stay 2 and 4 in the block.
    const std::vector<BYTE> before = BlockBytes(program.settingsBlock);

    MessageBoxCapture boxes;
    ClickApply(view);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please enter no more than 30 characters.");
    // The mask 0xF0 keeps only the icon bits of the box type, so the buttons do not matter here.
    EXPECT_EQ(boxes.Boxes()[0].type & 0xF0, MB_ICONEXCLAMATION);
    EXPECT_EQ(BlockBytes(program.settingsBlock), before);
    auto* edit = qobject_cast<QLineEdit*>(view->m_editInit.GetWidget());
    // The refused text stays in the field, selected as a whole, so that typing replaces it.
    EXPECT_EQ(edit->selectedText().toStdString(), thirtyOne);
    EXPECT_EQ(view->m_editInit.GetWindowText(), thirtyOne);
}

TEST(SettingsPage, ANewBlockIsNotLoadedButTheNextApplyWritesIntoIt)
{
    RunningProgram program(WithBlock(2, 4, "ATZ"));
    CVemtixView* view = program.View();
    // Both indexes and the string differ from what the page shows, so loading this block would be
    // noticed.
    const HGLOBAL second = MakeSettingsBlock({0, 1, "AT&F", 40});
    EXPECT_EQ(program.Request(REQ_SET_SETTINGS, second), 1);
    EXPECT_EQ(view->m_hSettings, second);
    EXPECT_EQ(view->m_comboPort.GetWindowText(), "COM3");
    EXPECT_EQ(view->m_comboBaud.GetWindowText(), "115200");
    EXPECT_EQ(view->m_editInit.GetWindowText(), "ATZ");

    view->ApplySettings();
    // The page's values replace the block's own 0, 1 and "AT&F". The shorter "ATZ" takes bytes 4
    // to 6, and its NUL at byte 7 overwrites the old 'F'.
    EXPECT_EQ(BlockBytes(second), Layout(2, 4, "ATZ", 40));
    EXPECT_EQ(BlockBytes(program.settingsBlock), Layout(2, 4, "ATZ", 64));
    GlobalFree(second);
}

TEST(SettingsPage, WithoutAUsableBlockApplyWritesNothing)
{
    RunningProgram::Options options;
    options.deliverSettings = false;
    RunningProgram program(options);
    CVemtixView* view = program.View();
    view->m_comboPort.SetCurSel(1);
    view->m_editInit.SetWindowText("ATZ");
    view->ApplySettings();
    // The page's text reaches the member even though there is no block to store it in.
    EXPECT_EQ(view->m_strInitString, "ATZ");

    // The exchange still checks the string.
    MessageBoxCapture boxes;
    view->m_editInit.SetWindowText(std::string(31, 'X'));
    view->ApplySettings();
    EXPECT_EQ(boxes.Boxes().size(), 1u);

    // A handle that names no block (freed by the driver) takes the place of the block
    // handed over before it, and Apply writes into neither.
    const HGLOBAL before = MakeSettingsBlock({0, 1, "AT&F", 64});
    program.Request(REQ_SET_SETTINGS, before);
    // Made while the block before it is still allocated, so the two handles differ; freeing it
    // leaves a handle that names nothing.
    const HGLOBAL gone = MakeSettingsBlock({});
    GlobalFree(gone);
    program.Request(REQ_SET_SETTINGS, gone);
    view->m_editInit.SetWindowText("ATZ");
    view->ApplySettings();
    EXPECT_EQ(view->m_hSettings, gone);
    // The field held "ATZ" at the last Apply, so a write into the earlier block would have
    // replaced its "AT&F".
    EXPECT_EQ(BlockBytes(before), Layout(0, 1, "AT&F", 64));
    GlobalFree(before);
}

namespace {

// A block of a given size, what the page can load from it, and its exact bytes after Apply.
struct SmallBlockCase {
    const char* name;
    SettingsContent content;
    // What the page shows of it.
    int portSelection;
    int speedSelection;
    std::string shownInit;
    // The block after Apply with COM2, 38400 and "AT&F1E0" on the page.
    std::vector<BYTE> applied;
};

void PrintTo(const SmallBlockCase& row, std::ostream* out) { *out << row.name; }

class SmallBlockTest : public testing::TestWithParam<SmallBlockCase> {};

} // namespace

TEST_P(SmallBlockTest, IsNeitherReadNorWrittenBeyondItsSize)
{
    const SmallBlockCase& row = GetParam();
    RunningProgram::Options options;
    options.settings = row.content;
    RunningProgram program(options);
    MessageBoxCapture boxes;
    CVemtixView* view = program.View();
    // The cases depend on the exact size, so a block that had been rounded up would make the
    // checks below meaningless.
    ASSERT_EQ(GlobalSize(program.settingsBlock), row.content.size);
    EXPECT_EQ(view->m_comboPort.GetCurSel(), row.portSelection);
    EXPECT_EQ(view->m_comboBaud.GetCurSel(), row.speedSelection);
    EXPECT_EQ(view->m_editInit.GetWindowText(), row.shownInit);

    // All three new values differ from those loaded, so every byte Apply writes can be told from
    // an old one.
    view->m_comboPort.SetCurSel(1);
    view->m_comboBaud.SetCurSel(2);
    view->m_editInit.SetWindowText("AT&F1E0");
    view->ApplySettings();
    EXPECT_EQ(BlockBytes(program.settingsBlock), row.applied);
}

// An index is used only if both its bytes fit: 3 bytes give a port but no speed. With 5 bytes the
// page shows "A", but Apply has room for the NUL alone. With 10 bytes the string has 6: all six
// characters are shown, while Apply stores "AT&F1" and a NUL and drops "E0".
INSTANTIATE_TEST_SUITE_P(Sizes, SmallBlockTest,
    testing::Values(
        SmallBlockCase{"OneByte", {3, 3, "ATZ", 1}, CB_ERR, CB_ERR, "", {0}},
        SmallBlockCase{"PortOnly", {3, 3, "ATZ", 3}, 3, CB_ERR, "", {1, 0, 0}},
        SmallBlockCase{"IndexesOnly", {3, 3, "ATZ", 4}, 3, 3, "", {1, 0, 2, 0}},
        SmallBlockCase{"RoomForTheNulOnly", {3, 3, "ATZ", 5}, 3, 3, "A", {1, 0, 2, 0, 0}},
        SmallBlockCase{"TenBytesStringWithoutNul", {3, 3, "ABCDEFGH", 10}, 3, 3, "ABCDEF",
                       {1, 0, 2, 0, 'A', 'T', '&', 'F', '1', 0}}),
    CaseName());
