// The list box: rows of text cells in columns, with optional headings,
// single or multiple selection and bold cells. Rows and columns count from 0.
//
//   auto *list = new rbf::Listbox(this, "ListBox1");
//   list->SetBounds(10, 82, 685, 120);
//   list->SetColumnCount(7);
//   list->SetColumnWidths("30,140,140,25,*,0,0");   // 0 hides a column, * takes the rest
//   list->SetHeadings({"Vu", "Date", "De", "PJ", "Sujet", "ID", ""});
//   list->SetSelectionType(rbf::Listbox::Selection::Multiple);
//   list->Change = [this] { ListBox1_Change(); };
//   list->AddRow({"", "2013-03-05", "a@b", "0", "Objet", "42"});
//
// Change runs whenever the set of selected rows changes: by the member, by
// SetSelected / SetListIndex, or because a selected row was removed
// (RemoveRow, DeleteAllRows).
//
// Rows added at the end and rows removed reach the view together, before it
// next handles an event or paints, so that filling a list or removing many
// rows costs time linear in the rows; every call sees them at once.
//
// Many rows can also be added at once from a source that makes a row's cells
// when they are first read (AddRows): the view reads only the rows it
// shows, so that a long list costs little more than the rows shown.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "rbframework/controls.h"

class QItemSelection;

namespace rbf {

class ListboxModel;
class ListboxView;

// Rows to be listed, read only, whose cells are made on demand. The list
// that shows them holds the source (shared) and asks each row's cells and
// bold cells once, the first time anything reads them; from then on the
// row is the list's own, as a row added with AddRow.
class ListboxRows {
public:
    virtual ~ListboxRows() = default;
    virtual int RowCount() const = 0;
    // The cells of the row (0 <= row < RowCount()), as AddRow takes them.
    virtual QStringList Cells(int row) const = 0;
    // The row's bold cells, bit c for column c (below 64), as SetCellBold
    // sets them.
    virtual quint64 BoldCells(int /*row*/) const { return 0; }
};

class Listbox : public Control {
    Q_OBJECT
public:
    enum class Selection { Single, Multiple };

    Listbox(Window *window, const QString &name);
    ~Listbox() override;

    // ---- columns
    void SetColumnCount(int count);
    int ColumnCount() const;
    // Widths in points separated by commas; "*" shares the width the others
    // leave; 0 hides the column; a column without an entry counts as "*".
    void SetColumnWidths(const QString &widths);
    QString ColumnWidths() const { return widths_; }
    // The width a column has now (0 when hidden).
    int ColumnWidth(int column) const;
    bool ColumnHidden(int column) const;
    void SetHasHeading(bool on);
    bool HasHeading() const;
    // Sets the headings and shows the heading row.
    void SetHeadings(const QStringList &headings);
    void SetHeading(int column, const QString &heading);
    QString Heading(int column) const;
    void SetColumnsResizable(bool on);
    void SetGridLines(bool on);

    // ---- rows
    // Adds a row at the end with the cells given (the others empty).
    void AddRow(const QStringList &cells);
    void AddRow(QStringList &&cells);  // the same, the cells taken over
    void AddRow(const QString &firstCell) { AddRow(QStringList{firstCell}); }
    // Adds the source's rows at the end: the same list as AddRow of each
    // row's cells followed by SetCellBold of its bold cells, every cell made
    // only when it is first read (by the view, Cell, CellBold, SetCell...).
    void AddRows(std::shared_ptr<const ListboxRows> rows);
    void InsertRow(int row, const QStringList &cells);
    void RemoveRow(int row);
    void DeleteAllRows();
    int ListCount() const;
    int LastIndex() const { return ListCount() - 1; }  // the row added last
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString &text);
    bool CellBold(int row, int column) const;
    void SetCellBold(int row, int column, bool bold);

    // ---- selection
    void SetSelectionType(Selection type);
    Selection SelectionType() const { return selection_; }
    // The lowest selected row, or -1.
    int ListIndex() const;
    // Selects that row alone; -1 selects none.
    void SetListIndex(int row);
    bool Selected(int row) const;
    void SetSelected(int row, bool selected);
    int SelCount() const;
    QList<int> SelectedRows() const;  // ascending

    // ---- scrolling
    // The first row shown; setting it past the end shows the end.
    int ScrollPosition() const;
    void SetScrollPosition(int row);

    std::function<void()> Change;
    std::function<void()> DoubleClick;  // a double click on a row

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct LayerAccess;
    // The view, with every row added or removed so far shown in it.
    ListboxView *View() const;
    void applyColumnWidths();
    // Brings the view up to the rows: the rows added at the end are
    // announced, removed rows leave, and the selection, current row and
    // scroll position are set again.
    void flush();
    void scheduleFlush();
    void viewSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void selectInView();             // the view selects the rows marked selected
    int physicalRow(int row) const;  // -1 when out of range
    int logicalRow(int physical) const;
    ListboxView *view_;
    ListboxModel *model_;
    QString widths_;
    Selection selection_ = Selection::Single;
    bool resizable_ = false;
    int quiet_ = 0;  // inside an operation that reports the change itself
    bool flushQueued_ = false;
};

}  // namespace rbf
