// The list box: column widths and hidden columns, headings, bold cells,
// selection and its change event, contextual clicks and double clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <QFont>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>

#include "rbframework/listbox.h"
#include "rbframework/window.h"
#include "test_http_server.h"
#include "rbf_testing.h"

namespace {

class Sample : public rbf::Window {
protected:
    void Layout() override { SetSize(800, 677); }
};

class ListboxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { httptest::ensureApp(); }
    void SetUp() override
    {
        w = rbf::New<Sample>();
        list = new rbf::Listbox(w, "ListBox1");
        list->Change = [this] { ++changes; };
    }
    void TearDown() override
    {
        w->Close();
        httptest::spin(1);
    }
    void fill(int rows)
    {
        for (int i = 0; i < rows; ++i)
            list->AddRow({QString::number(i), QStringLiteral("ligne %1").arg(i)});
    }
    rbf::Window *w = nullptr;
    rbf::Listbox *list = nullptr;
    int changes = 0;
};

}  // namespace

TEST_F(ListboxTest, ColumnWidthTextsGiveWidthsHideZerosAndShareTheRest)
{
    constexpr int kRest = -1;  // a column that shares the width the others leave
    struct Case {
        int width;
        int columns;
        const char *widths;
        QList<int> expected;  // points; 0 = hidden
    } cases[] = {
        {685, 7, "30,140,140,25,*,0,0", {30, 140, 140, 25, kRest, 0, 0}},
        {472, 3, "350,*,0", {350, kRest, 0}},
        {785, 5, "140,150,40,140,*", {140, 150, 40, 140, kRest}},
        {400, 2, "", {kRest, kRest}},                     // no widths: the columns share the width
        {400, 4, "100,*,*", {100, kRest, kRest, kRest}},  // a column without an entry counts as "*"
        {300, 3, "0, 100 ,0", {0, 100, 0}},
    };
    w->Show();
    for (const Case &c : cases) {
        list->SetBounds(10, 82, c.width, 120);
        list->SetColumnCount(c.columns);
        list->SetColumnWidths(c.widths);
        httptest::spin(1);
        int fixed = 0, shares = 0;
        for (int e : c.expected) {
            fixed += qMax(e, 0);
            shares += e == kRest ? 1 : 0;
        }
        const int viewport = rbf::testing::WidgetOf(list)->viewport()->width();
        EXPECT_EQ(list->ColumnWidths(), QString(c.widths));
        for (int col = 0; col < c.columns; ++col) {
            const int e = c.expected[col];
            EXPECT_EQ(list->ColumnHidden(col), e == 0) << c.widths << " column " << col;
            if (e == kRest)
                EXPECT_NEAR(list->ColumnWidth(col), (viewport - fixed) / shares, 1) << c.widths << " column " << col;
            else
                EXPECT_EQ(list->ColumnWidth(col), e) << c.widths << " column " << col;
        }
    }
}

TEST_F(ListboxTest, HiddenColumnsStayHiddenWhenWidenedOrResizedByTheMember)
{
    list->SetColumnCount(7);
    list->SetColumnWidths("30,140,140,25,*,0,0");
    list->SetColumnsResizable(true);
    list->SetBounds(10, 82, 685, 120);
    list->SetLocks(rbf::Control::LockLeft | rbf::Control::LockTop | rbf::Control::LockRight);
    list->AddRow({"", "2013-03-05", "a@b", "1", "Objet", "42", ""});
    w->Show();
    rbf::testing::WidgetOf(w)->resize(1200, 700);
    httptest::spin(1);
    EXPECT_TRUE(list->ColumnHidden(5));
    EXPECT_TRUE(list->ColumnHidden(6));
    EXPECT_EQ(list->Width(), 1085);
    EXPECT_GT(list->ColumnWidth(4), 350) << "the * column takes the new width";
    EXPECT_EQ(list->Cell(0, 5), QStringLiteral("42")) << "hidden cells keep their text";
    list->DeleteAllRows();
    EXPECT_TRUE(list->ColumnHidden(5)) << "emptying the list keeps the widths";
}

TEST_F(ListboxTest, HeadingsRowsCellsAndBold)
{
    list->SetColumnCount(3);
    EXPECT_FALSE(list->HasHeading());
    list->SetHeadings({"Nom", "taille", ""});
    EXPECT_TRUE(list->HasHeading());
    EXPECT_EQ(list->Heading(1), QStringLiteral("taille"));
    EXPECT_EQ(rbf::testing::WidgetOf(list)->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nom"));

    list->AddRow({"compte-rendu.pdf", "300"});
    list->AddRow("seul");
    list->InsertRow(0, {"premier"});
    EXPECT_EQ(list->ListCount(), 3);
    EXPECT_EQ(list->LastIndex(), 2);
    EXPECT_EQ(list->Cell(0, 0), QStringLiteral("premier"));
    EXPECT_EQ(list->Cell(1, 1), QStringLiteral("300"));
    EXPECT_EQ(list->Cell(2, 1), QString()) << "cells not given are empty";
    EXPECT_EQ(list->Cell(9, 0), QString());
    list->SetCell(2, 2, "x");
    EXPECT_EQ(list->Cell(2, 2), QStringLiteral("x"));
    list->SetCell(2, 3, "beyond");  // no such column
    EXPECT_EQ(list->Cell(2, 3), QString());

    // Bold cells, one by one, as the unread rows of the message list are marked.
    for (int col = 0; col < 3; ++col)
        EXPECT_FALSE(list->CellBold(1, col));
    list->SetCellBold(1, 0, true);
    list->SetCellBold(1, 1, true);
    EXPECT_TRUE(list->CellBold(1, 0));
    EXPECT_TRUE(list->CellBold(1, 1));
    EXPECT_FALSE(list->CellBold(1, 2));
    EXPECT_FALSE(list->CellBold(0, 0));
    const QVariant font =
        rbf::testing::WidgetOf(list)->model()->data(rbf::testing::WidgetOf(list)->model()->index(1, 0), Qt::FontRole);
    EXPECT_TRUE(font.value<QFont>().bold());
    EXPECT_FALSE(rbf::testing::WidgetOf(list)
                     ->model()
                     ->data(rbf::testing::WidgetOf(list)->model()->index(1, 2), Qt::FontRole)
                     .isValid());
    list->SetCellBold(1, 0, false);
    EXPECT_FALSE(list->CellBold(1, 0));
    list->RemoveRow(0);
    EXPECT_TRUE(list->CellBold(0, 1)) << "the bold style moves with its row";
}

TEST_F(ListboxTest, SelectionFromCodeReportsChanges)
{
    fill(5);
    list->SetSelectionType(rbf::Listbox::Selection::Multiple);
    EXPECT_EQ(list->ListIndex(), -1);
    EXPECT_EQ(list->SelCount(), 0);

    list->SetSelected(3, true);
    list->SetSelected(1, true);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(list->SelectedRows(), (QList<int>{1, 3}));
    EXPECT_EQ(list->ListIndex(), 1) << "the lowest selected row";
    EXPECT_EQ(list->SelCount(), 2);
    EXPECT_TRUE(list->Selected(3));
    EXPECT_FALSE(list->Selected(2));
    EXPECT_FALSE(list->Selected(99));

    list->SetSelected(1, true);  // already selected: no change
    EXPECT_EQ(changes, 2);

    // Removing an unselected row moves the selection along without a change.
    list->RemoveRow(0);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(list->SelectedRows(), (QList<int>{0, 2}));
    // Inserting does not change the selection either.
    list->InsertRow(0, {"nouveau"});
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(list->SelectedRows(), (QList<int>{1, 3}));

    // Removing selected rows one by one, lowest first, as the deletion of
    // the selected messages does: one change each.
    int removed = 0;
    while (list->SelCount() > 0) {
        list->RemoveRow(list->ListIndex());
        ++removed;
    }
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(list->ListCount(), 3);

    list->SetListIndex(2);
    EXPECT_EQ(changes, 5);
    list->SetListIndex(-1);
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(list->SelCount(), 0);

    list->DeleteAllRows();  // nothing was selected
    EXPECT_EQ(changes, 6);
    fill(3);
    list->SetListIndex(1);
    list->DeleteAllRows();
    EXPECT_EQ(changes, 8);
    EXPECT_EQ(list->ListCount(), 0);
    EXPECT_EQ(list->ListIndex(), -1);
}

TEST_F(ListboxTest, SingleSelectionKeepsOneRow)
{
    fill(4);
    list->SetSelected(0, true);
    list->SetSelected(2, true);
    EXPECT_EQ(list->SelectedRows(), QList<int>{2});
    list->SetSelected(2, false);
    EXPECT_EQ(list->ListIndex(), -1);
    EXPECT_EQ(changes, 3);
}

namespace {
void click(QWidget *viewport, const QPoint &at, Qt::MouseButton button, QEvent::Type type = QEvent::MouseButtonPress,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent press(type, at, viewport->mapToGlobal(at), button, button, modifiers);
    QApplication::sendEvent(viewport, &press);
    if (type == QEvent::MouseButtonPress) {
        QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), button, Qt::NoButton, modifiers);
        QApplication::sendEvent(viewport, &release);
    }
}
}  // namespace

// A contextual click that the handler takes leaves the selection alone;
// another click selects as usual.
TEST_F(ListboxTest, ContextualClickAndDoubleClick)
{
    list->SetBounds(10, 82, 685, 120);
    list->SetSelectionType(rbf::Listbox::Selection::Multiple);
    fill(4);
    w->Show();
    httptest::spin(1);
    QList<std::pair<bool, QPoint>> downs;
    list->MouseDown = [&](int x, int y) {
        downs.append({rbf::IsContextualClick(), QPoint(x, y)});
        return rbf::IsContextualClick();
    };
    int doubles = 0;
    list->DoubleClick = [&] { ++doubles; };
    list->SetSelected(0, true);
    changes = 0;

    QWidget *viewport = rbf::testing::WidgetOf(list)->viewport();
    const QRect row2 = rbf::testing::WidgetOf(list)->visualRect(rbf::testing::WidgetOf(list)->model()->index(2, 0));
    click(viewport, row2.center(), Qt::RightButton);
    EXPECT_EQ(list->SelectedRows(), QList<int>{0}) << "the contextual click selected nothing";
    EXPECT_EQ(changes, 0);
    click(viewport, row2.center(), Qt::LeftButton);
    EXPECT_EQ(list->SelectedRows(), QList<int>{2});
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(downs.size(), 2);
    EXPECT_TRUE(downs[0].first);
    EXPECT_FALSE(downs[1].first);
    EXPECT_EQ(downs[0].second, viewport->mapTo(rbf::testing::WidgetOf(list), row2.center()))
        << "in the list's own points";
    EXPECT_FALSE(rbf::IsContextualClick()) << "only inside the handler";

    click(viewport, row2.center(), Qt::LeftButton, QEvent::MouseButtonDblClick);
    EXPECT_EQ(doubles, 1);
    click(viewport, QPoint(5, viewport->height() - 2), Qt::LeftButton, QEvent::MouseButtonDblClick);
    EXPECT_EQ(doubles, 1) << "below the rows is no row";
}

// Ctrl and Shift with the left button select as members expect, and are no
// contextual click; the right button and the menu key are.
TEST_F(ListboxTest, CtrlAndShiftClicksSelectTheRightButtonAndMenuKeyAreContextual)
{
    list->SetBounds(10, 82, 685, 400);
    list->SetSelectionType(rbf::Listbox::Selection::Multiple);
    fill(8);
    w->Show();
    httptest::spin(1);
    QList<bool> downs;
    list->MouseDown = [&](int, int) {
        downs.append(rbf::IsContextualClick());
        return rbf::IsContextualClick();  // as the main window does: a contextual click opens its menu
    };
    QWidget *viewport = rbf::testing::WidgetOf(list)->viewport();
    const auto rowAt = [&](int row) {
        return rbf::testing::WidgetOf(list)->visualRect(rbf::testing::WidgetOf(list)->model()->index(row, 0)).center();
    };

    click(viewport, rowAt(1), Qt::LeftButton);
    click(viewport, rowAt(3), Qt::LeftButton, QEvent::MouseButtonPress, Qt::ControlModifier);
    EXPECT_EQ(list->SelectedRows(), (QList<int>{1, 3})) << "Ctrl+click adds a row";
    click(viewport, rowAt(6), Qt::LeftButton, QEvent::MouseButtonPress, Qt::ShiftModifier);
    EXPECT_EQ(list->SelectedRows(), (QList<int>{1, 3, 4, 5, 6})) << "Shift+click extends to the row";
    click(viewport, rowAt(3), Qt::LeftButton, QEvent::MouseButtonPress, Qt::ControlModifier);
    EXPECT_EQ(list->SelectedRows(), (QList<int>{1, 4, 5, 6})) << "Ctrl+click on a selected row takes it out";
    EXPECT_EQ(downs, (QList<bool>{false, false, false, false}));

    click(viewport, rowAt(0), Qt::RightButton);
    rbf::testing::WidgetOf(list)->setFocus();
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(20, 20),
                          rbf::testing::WidgetOf(list)->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(rbf::testing::WidgetOf(list), &key);
    EXPECT_EQ(downs, (QList<bool>{false, false, false, false, true, true}));
    EXPECT_EQ(list->SelectedRows(), (QList<int>{1, 4, 5, 6})) << "the contextual clicks selected nothing";
}

// Rows removed one after another are gone at once for every call, and the
// view shows exactly the rows and the selection left once it is drawn.
TEST_F(ListboxTest, ManyRowsRemovedAreGoneAtOnceAndTheViewFollows)
{
    list->SetBounds(10, 82, 685, 200);
    list->SetSelectionType(rbf::Listbox::Selection::Multiple);
    list->SetColumnCount(2);
    fill(50);
    w->Show();
    httptest::spin(1);
    for (int r : {3, 4, 10, 20, 21, 22, 40, 49})
        list->SetSelected(r, true);
    list->SetCellBold(21, 1, true);
    changes = 0;

    // Lowest selected first, as the deletion takes them, with an unselected
    // row removed in between.
    QStringList removed;
    for (int round = 0; list->ListIndex() >= 0; ++round) {
        const int r = list->ListIndex();
        removed.append(list->Cell(r, 0));
        list->RemoveRow(r);
        if (round == 2) {
            removed.append(list->Cell(0, 0));
            list->RemoveRow(0);
        }
        EXPECT_EQ(list->SelCount(), int(list->SelectedRows().size()));
    }
    EXPECT_EQ(removed, (QStringList{"3", "4", "10", "0", "20", "21", "22", "40", "49"}));
    EXPECT_EQ(changes, 8) << "one change per selected row removed";
    EXPECT_EQ(list->ListCount(), 41);
    EXPECT_EQ(list->Cell(2, 0), "5");
    EXPECT_EQ(list->Cell(16, 0), "23");
    EXPECT_EQ(list->Cell(40, 0), "48");
    EXPECT_EQ(list->Cell(41, 0), QString());
    EXPECT_TRUE(list->SelectedRows().isEmpty());

    list->SetSelected(16, true);  // "23"
    list->SetSelected(2, true);   // "5"
    list->SetCellBold(16, 1, true);
    list->RemoveRow(1);  // "2", not selected: the others move up
    list->AddRow({"neuf", "n"});
    EXPECT_EQ(list->SelectedRows(), (QList<int>{1, 15}));
    EXPECT_EQ(list->ListIndex(), 1);
    EXPECT_EQ(list->Cell(40, 0), "neuf");
    httptest::spin(1);

    // What the view shows, row by row, and what it has selected.
    QTableView *view = rbf::testing::WidgetOf(list);
    ASSERT_EQ(view->model()->rowCount(), list->ListCount());
    for (int r = 0; r < list->ListCount(); ++r)
        ASSERT_EQ(view->model()->index(r, 0).data().toString(), list->Cell(r, 0)) << r;
    EXPECT_TRUE(view->model()->index(15, 1).data(Qt::FontRole).value<QFont>().bold());
    QList<int> shownSelected;
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        shownSelected.append(index.row());
    std::sort(shownSelected.begin(), shownSelected.end());
    EXPECT_EQ(shownSelected, (QList<int>{1, 15}));

    // A click of the member then selects among the rows left.
    const QRect row3 = view->visualRect(view->model()->index(3, 0));
    click(view->viewport(), row3.center(), Qt::LeftButton);
    EXPECT_EQ(list->SelectedRows(), QList<int>{3});
    EXPECT_EQ(list->Cell(3, 0), "7");
}

TEST_F(ListboxTest, TenThousandRowsAndScrollingToTheEnd)
{
    list->SetBounds(10, 82, 685, 120);
    list->SetColumnCount(7);
    list->SetColumnWidths("30,140,140,25,*,0,0");
    w->Show();
    for (int i = 0; i < 10000; ++i)
        list->AddRow({"", "2013-03-05 10:00", "confrere@medecin.test", "0", QStringLiteral("Objet %1").arg(i),
                      QString::number(i)});
    EXPECT_EQ(list->ListCount(), 10000);
    EXPECT_EQ(list->Cell(9999, 5), QStringLiteral("9999"));
    list->SetScrollPosition(list->ListCount());
    httptest::spin(1);
    const QModelIndex last = rbf::testing::WidgetOf(list)->model()->index(9999, 1);
    EXPECT_TRUE(
        rbf::testing::WidgetOf(list)->viewport()->rect().intersects(rbf::testing::WidgetOf(list)->visualRect(last)))
        << "the end of the list is visible";
    EXPECT_GT(list->ScrollPosition(), 9000);
}

namespace {

// Rows of a few shapes: some shorter than the columns, bold cells within
// and beyond a row's cells and beyond the columns.
QStringList sampleCells(int r)
{
    if (r % 5 == 0)
        return {QString::number(r)};
    return {QString::number(r), QStringLiteral("ligne %1").arg(r), r % 3 ? QStringLiteral("x") : QString()};
}

quint64 sampleBold(int r)
{
    return r % 4 == 0 ? 0b101010 : r % 7 == 0 ? 0b1 : 0;  // columns 1, 3 and 5 (beyond 4), or 0
}

// A source of those rows, counting the rows it is asked for.
class SampleRows : public rbf::ListboxRows {
public:
    SampleRows(int count, int first = 0) : count_(count), first_(first) {}
    int RowCount() const override { return count_; }
    QStringList Cells(int row) const override
    {
        ++made;
        return sampleCells(first_ + row);
    }
    quint64 BoldCells(int row) const override { return sampleBold(first_ + row); }
    mutable int made = 0;

private:
    int count_, first_;
};

void addEagerly(rbf::Listbox *list, int count, int first = 0)
{
    for (int r = first; r < first + count; ++r) {
        list->AddRow(sampleCells(r));
        for (int c = 0; c < 64; ++c)
            if (sampleBold(r) >> c & 1)
                list->SetCellBold(list->LastIndex(), c, true);
    }
}

// All that the layer tells of a list: every cell and its bold style (one
// column beyond the last too), the selection, and the view's rows once
// drawn, cells and fonts.
QStringList everything(rbf::Listbox *list)
{
    QStringList lines;
    lines << QStringLiteral("count %1 index %2 selected %3")
                 .arg(list->ListCount())
                 .arg(list->ListIndex())
                 .arg(list->SelCount());
    for (int r : list->SelectedRows())
        lines << QStringLiteral("sel %1").arg(r);
    for (int r = 0; r < list->ListCount(); ++r) {
        QString line;
        for (int c = 0; c <= list->ColumnCount(); ++c)
            line += (list->Cell(r, c).isNull() ? QStringLiteral("~") : list->Cell(r, c)) +
                    (list->CellBold(r, c) ? QStringLiteral("*|") : QStringLiteral("|"));
        lines << line;
    }
    const QAbstractItemModel *model = rbf::testing::WidgetOf(list)->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QString line = QStringLiteral("view ");
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex at = model->index(r, c);
            line += at.data().toString() + (at.data(Qt::FontRole).value<QFont>().bold() ? "*|" : "|");
        }
        lines << line;
    }
    return lines;
}

}  // namespace

// Rows from a source are made only when read: drawing a long list asks for
// the rows shown, and the end of the list shows the source's last rows.
TEST_F(ListboxTest, RowsFromASourceAreMadeWhenShownOrRead)
{
    list->SetBounds(10, 82, 685, 120);
    list->SetColumnCount(4);
    w->Show();
    httptest::spin(1);
    auto rows = std::make_shared<SampleRows>(10000);
    list->AddRows(rows);
    EXPECT_EQ(list->ListCount(), 10000);
    EXPECT_EQ(rows->made, 0);
    list->SetScrollPosition(list->ListCount());
    rbf::testing::WidgetOf(list)->repaint();
    httptest::spin(1);
    EXPECT_GT(rows->made, 0) << "the rows shown were made";
    EXPECT_LT(rows->made, 100) << "only the rows shown were made";
    QTableView *view = rbf::testing::WidgetOf(list);
    const QModelIndex last = view->model()->index(9999, 1);
    EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(last))) << "the end of the list is visible";
    EXPECT_EQ(last.data().toString(), QStringLiteral("ligne 9999"));
    EXPECT_GT(list->ScrollPosition(), 9000);

    // A row read once is kept: read again, it is not asked for again.
    const int made = rows->made;
    EXPECT_EQ(list->Cell(5000, 0), QStringLiteral("5000"));
    EXPECT_TRUE(list->CellBold(5000, 1));
    EXPECT_EQ(list->Cell(5000, 1), QString()) << "a bold cell beyond a row's cells is empty";
    EXPECT_EQ(list->Cell(5000, 0), QStringLiteral("5000"));
    EXPECT_EQ(rows->made, made + 1);
}

// A list filled from a source is in every respect the list filled row by
// row with AddRow and SetCellBold, through reading, selecting, changing
// cells of rows not read yet, removing and inserting rows, adding more and
// emptying it.
TEST_F(ListboxTest, RowsFromASourceBehaveAsRowsAddedOneByOne)
{
    rbf::Listbox *eager = list;
    rbf::Listbox *lazy = new rbf::Listbox(w, "ListBox2");
    int lazyChanges = 0;
    lazy->Change = [&lazyChanges] { ++lazyChanges; };
    for (rbf::Listbox *l : {eager, lazy}) {
        l->SetColumnCount(4);
        l->SetSelectionType(rbf::Listbox::Selection::Multiple);
    }
    eager->SetBounds(10, 10, 600, 300);
    lazy->SetBounds(10, 320, 600, 300);
    w->Show();
    httptest::spin(1);

    addEagerly(eager, 300);
    auto rows = std::make_shared<SampleRows>(300);
    lazy->AddRows(rows);
    const auto both = [&](const std::function<void(rbf::Listbox *)> &step) {
        step(eager);
        step(lazy);
    };
    // Changes first, on rows never read, then everything compared.
    both([](rbf::Listbox *l) {
        for (int r : {3, 4, 100, 101, 250, 299})
            l->SetSelected(r, true);
        l->SetCell(7, 2, "changé");
        l->SetCell(9, 3, "quatre");   // beyond the row's cells
        l->SetCellBold(8, 1, false);  // bold from the source, made plain
        l->SetCellBold(11, 2, true);
        l->RemoveRow(150);  // not selected
        l->RemoveRow(100);  // selected
        l->InsertRow(20, {"inséré", "i"});
    });
    EXPECT_EQ(rows->made, 4) << "the rows whose cells were changed were made, no other";
    EXPECT_EQ(lazyChanges, changes);
    rbf::testing::WidgetOf(eager)->repaint();
    rbf::testing::WidgetOf(lazy)->repaint();
    httptest::spin(1);
    EXPECT_EQ(everything(lazy), everything(eager));

    // More rows from another source after removals, then at the end by hand.
    both([](rbf::Listbox *l) { l->RemoveRow(0); });
    addEagerly(eager, 40, 1000);
    lazy->AddRows(std::make_shared<SampleRows>(40, 1000));
    both([](rbf::Listbox *l) {
        l->AddRow(QStringLiteral("fin"));
        l->SetSelected(l->ListCount() - 2, true);
        l->SetScrollPosition(l->ListCount());
    });
    httptest::spin(1);
    EXPECT_EQ(everything(lazy), everything(eager));
    EXPECT_EQ(lazy->ScrollPosition(), eager->ScrollPosition());
    EXPECT_EQ(lazyChanges, changes);

    // Emptied with rows selected, then filled again.
    both([](rbf::Listbox *l) { l->DeleteAllRows(); });
    EXPECT_EQ(lazy->ListCount(), 0);
    EXPECT_EQ(lazyChanges, changes);
    addEagerly(eager, 12, 500);
    lazy->AddRows(std::make_shared<SampleRows>(12, 500));
    lazy->AddRows(std::make_shared<SampleRows>(0));
    httptest::spin(1);
    EXPECT_EQ(everything(lazy), everything(eager));
}

// More sources than a row can number: the rows of the last ones are made at
// once, and every row still reads as added one by one.
TEST_F(ListboxTest, RowsOfMoreSourcesThanCanBeNumbered)
{
    list->SetColumnCount(4);
    const int sources = 0xffff + 3;
    std::vector<std::shared_ptr<SampleRows>> made;
    for (int s = 0; s < sources; ++s) {
        made.push_back(std::make_shared<SampleRows>(1, s));
        list->AddRows(made.back());
    }
    ASSERT_EQ(list->ListCount(), sources);
    for (int r : {0, 4, 0xfffe, 0xffff, 0xffff + 1, sources - 1}) {
        SCOPED_TRACE(r);
        const QStringList cells = sampleCells(r);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(list->Cell(r, c), cells.value(c));
            EXPECT_EQ(list->CellBold(r, c), bool(sampleBold(r) >> c & 1));
        }
    }
    EXPECT_EQ(made.back()->made, 1) << "the last source's row was made when added";
}
