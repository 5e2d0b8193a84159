// The list box answers from its lines at once and lets the widget catch up in
// coalesced steps; after each step the widget shows the lines, the selection and
// the scroll position exactly as a widget changed line by line would.
#include "framework/CListBox.h"
#include "tests/support/CaseName.h"

#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

std::vector<std::string> rowsOf(const QListWidget* list)
{
    std::vector<std::string> rows;
    for (int row = 0; row < list->count(); ++row)
        rows.push_back(list->item(row)->text().toStdString());
    return rows;
}

// Asks the box alone, while rowsOf reads the widget alone. Comparing the two therefore tells
// whether the box's changes have arrived in the widget.
std::vector<std::string> linesOf(const CListBox& box)
{
    std::vector<std::string> lines;
    for (int i = 0; i < box.GetCount(); ++i)
        lines.push_back(box.GetText(i));
    return lines;
}

// Uniform item sizes and a fixed size let two of these lists scroll alike, so that one can serve
// as the reference for the other.
std::unique_ptr<QListWidget> makeList()
{
    auto list = std::make_unique<QListWidget>();
    list->setUniformItemSizes(true);
    list->resize(200, 150);
    list->show();
    return list;
}

// Ties one box to one shown widget for the length of a test. A test changes the box, checks its
// answers at once, then calls caughtUp before it looks at the widget's rows.
class ListBox : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(box.Attach(list.get())); }
    void TearDown() override { box.Detach(); }

    // Waits for the widget's next catching up.
    bool caughtUp()
    {
        // Runs the event loop until the texts agree or five seconds have passed. Only texts are
        // compared, so it returns at once if they already match, and selection and scroll position
        // need their own checks.
        return QTest::qWaitFor([&] { return rowsOf(list.get()) == linesOf(box); }, 5000);
    }
    // Each added line's text is its number in the filling, so after deletions the text still tells
    // where the line came from.
    void fill(int count)
    {
        for (int i = 0; i < count; ++i)
            box.AddString(std::to_string(i));
    }

    // Declared before the box and so destroyed after it: the widget outlives the box that is
    // attached to it.
    std::unique_ptr<QListWidget> list = makeList();
    CListBox box;
};

} // namespace

TEST_F(ListBox, AnswersAtOnceAndTheWidgetCatchesUpLater)
{
    fill(3);
    EXPECT_EQ(linesOf(box), (std::vector<std::string>{"0", "1", "2"}));
    // No event loop has run since the fill, so the widget is still empty although the box already
    // answers with three lines.
    EXPECT_EQ(list->count(), 0);
    ASSERT_TRUE(caughtUp());
    // The result is the number of lines left, 3 - 1 = 2, not the deleted index.
    EXPECT_EQ(box.DeleteString(1), 2);
    box.AddString("3");
    EXPECT_EQ(linesOf(box), (std::vector<std::string>{"0", "2", "3"}));
    ASSERT_TRUE(caughtUp());
    box.ResetContent();
    EXPECT_EQ(box.GetCount(), 0);
    ASSERT_TRUE(caughtUp());
}

TEST_F(ListBox, TheSelectionStaysOnItsLineAndGoesWithIt)
{
    fill(20);
    // The selection is accepted while the widget has yet to receive the lines, so the box has to
    // remember it by itself.
    EXPECT_EQ(box.SetCurSel(5), 5);
    // Each deletion at the top moves the selected line up by one, 5 to 4 to 3 to 2. The lines
    // added at the end do not move it.
    for (int i = 0; i < 3; ++i) {
        box.DeleteString(0);
        box.AddString("new");
    }
    EXPECT_EQ(box.GetCurSel(), 2);
    EXPECT_EQ(box.GetText(2), "5");
    ASSERT_TRUE(caughtUp());
    EXPECT_EQ(list->currentRow(), 2);

    box.DeleteString(2);
    EXPECT_EQ(box.GetCurSel(), LB_ERR);
}

TEST_F(ListBox, TakesOverTheLinesOfAnotherWidgetItNowStandsFor)
{
    fill(2);
    box.Detach();
    auto other = makeList();
    other->addItems({"x", "y", "z"});
    ASSERT_TRUE(box.Attach(other.get()));
    EXPECT_EQ(linesOf(box), (std::vector<std::string>{"x", "y", "z"}));
    // The search starts at the top with -1 and ignores case, so "Y" finds "y" in row 1.
    EXPECT_EQ(box.SelectString(-1, "Y"), 1);
    // Checked without waiting: with no line changes outstanding, the selection shows in the widget
    // immediately.
    EXPECT_EQ(other->currentRow(), 1);
    // The other widget dies at the end of this test body, before TearDown runs, so the box must
    // let go of it here and return to the fixture's list.
    box.Detach();
    ASSERT_TRUE(box.Attach(list.get()));
}

namespace {

// The same changes, given to the list box and, line by line, to a plain widget.
struct Changes {
    const char* name;
    int before;                                  // lines before the changes
    std::function<void(CListBox&)> toBox;
    std::function<void(QListWidget&)> toWidget;
    // The selected line goes: the list is left without a selection, where a plain
    // widget would select and scroll to a neighbour.
    bool selectedLineGoes = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const Changes& row, std::ostream* out) { *out << row.name; }

void dropOldestAddNewest(CListBox& box, int times)
{
    for (int i = 0; i < times; ++i) {
        box.DeleteString(0);
        box.AddString("more " + std::to_string(i));
    }
}

void dropOldestAddNewest(QListWidget& list, int times)
{
    for (int i = 0; i < times; ++i) {
        // takeItem hands the item over to the caller, so it has to be deleted here or it leaks.
        delete list.takeItem(0);
        list.addItem(QString::fromStdString("more " + std::to_string(i)));
    }
}

class CatchingUp : public ListBox, public testing::WithParamInterface<Changes> {};

} // namespace

TEST_P(CatchingUp, LeavesTheWidgetAsLineByLineChangesWould)
{
    const Changes& changes = GetParam();
    auto reference = makeList();
    fill(changes.before);
    for (int i = 0; i < changes.before; ++i)
        reference->addItem(QString::number(i));
    // The widget must hold the lines first, as row 45 could not be selected in an empty list.
    ASSERT_TRUE(caughtUp());
    // Qt lays items out lazily. Without a layout now, the scroll bar's range could still be too
    // small and setValue(40) would be clamped.
    list->doItemsLayout();
    reference->doItemsLayout();
    // The selection is made in the widget, not through the box, so the box also has to follow what
    // a user would click. It comes before the scrolling because selecting a row may scroll to it.
    list->setCurrentRow(45);
    reference->setCurrentRow(45);
    list->verticalScrollBar()->setValue(40);
    reference->verticalScrollBar()->setValue(40);

    changes.toBox(box);
    changes.toWidget(*reference);
    ASSERT_TRUE(caughtUp());
    reference->doItemsLayout();
    EXPECT_EQ(rowsOf(list.get()), rowsOf(reference.get()));
    // The reference is no measure here, since it moves its selection to a neighbour. Fixed
    // expectations replace it: no selection, and the scroll position left at 40.
    if (changes.selectedLineGoes) {
        EXPECT_EQ(box.GetCurSel(), LB_ERR);
        EXPECT_TRUE(list->selectedItems().isEmpty());
        EXPECT_EQ(list->verticalScrollBar()->value(), 40);
        return;
    }
    EXPECT_EQ(list->currentRow(), reference->currentRow());
    // Qt keeps the current row apart from the selection, so an equal current row does not prove
    // that it is also selected.
    EXPECT_EQ(list->selectedItems().size(), reference->selectedItems().size());
    EXPECT_EQ(list->verticalScrollBar()->value(), reference->verticalScrollBar()->value());
}

// Row 45 is selected in each case. Dropping 30 old lines moves it to row 15; dropping 60 removes
// it at the 46th deletion; deleting rows 70 and 10 moves it to 44.
INSTANTIATE_TEST_SUITE_P(Changes, CatchingUp, testing::Values(
    Changes{"AddedOnly", 100, [](CListBox& b) { b.AddString("a"); b.AddString("b"); },
            [](QListWidget& w) { w.addItem("a"); w.addItem("b"); }},
    Changes{"FullListKeepsTheNewest", 512, [](CListBox& b) { dropOldestAddNewest(b, 30); },
            [](QListWidget& w) { dropOldestAddNewest(w, 30); }},
    Changes{"SelectedLineDropped", 512, [](CListBox& b) { dropOldestAddNewest(b, 60); },
            [](QListWidget& w) { dropOldestAddNewest(w, 60); }, true},
    Changes{"DeletedInTheMiddle", 100, [](CListBox& b) { b.DeleteString(70); b.DeleteString(10); },
            [](QListWidget& w) { delete w.takeItem(70); delete w.takeItem(10); }},
    // The oldest lines dropped first, so that the lines wrap round their storage.
    Changes{"DeletedInTheMiddleAfterTheOldestWent", 512,
            [](CListBox& b) { dropOldestAddNewest(b, 300); b.DeleteString(400); b.DeleteString(10); b.AddString("z"); },
            [](QListWidget& w) {
                dropOldestAddNewest(w, 300);
                // After 300 drops the rows 0 to 211 hold "300" to "511" and the new lines follow,
                // so row 400 is "more 188". It goes before row 10, whose removal would shift it.
                delete w.takeItem(400);
                delete w.takeItem(10);
                w.addItem("z");
            }, true}), CaseName());
