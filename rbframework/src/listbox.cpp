// The list box on a table view with a model of our own (fast for many rows).
#include "rbframework/listbox.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <QEvent>
#include <QItemSelectionModel>
#include <QMetaObject>

#include <algorithm>
#include <vector>

#include "layer_internal.h"

namespace rbf {

// A row's cells: their texts as given (shared with the caller's list, or
// taken from it), and which of them are bold. A row added from a source of
// rows has neither until they are first read: it holds the source's number
// and its row there (in room that the row has anyway).
struct ListRow {
    QStringList cells;
    quint64 bold = 0;        // bit c: column c (below 64) is bold
    QList<bool> boldBeyond;  // columns from 64 on, when any is set
    bool selected = false;
    bool removed = false;  // gone from the list, still in the view until it is brought up to date
    quint16 source = 0;    // 0: the cells are made; else sources[source - 1] makes them
    qint32 sourceRow = 0;

    ListRow() = default;
    explicit ListRow(QStringList texts) : cells(std::move(texts)) {}
    ListRow(quint16 fromSource, qint32 row) : source(fromSource), sourceRow(row) {}

    bool isBold(int column) const
    {
        if (column < 64)
            return bold >> column & 1;
        return boldBeyond.value(column - 64);
    }
    void setBold(int column, bool on)
    {
        if (column < 64) {
            bold = on ? bold | quint64(1) << column : bold & ~(quint64(1) << column);
            return;
        }
        if (boldBeyond.size() <= column - 64) {
            if (!on)
                return;
            boldBeyond.resize(column - 64 + 1);
        }
        boldBeyond[column - 64] = on;
    }
};

static_assert(sizeof(ListRow) <= sizeof(QStringList) + 8 + sizeof(QList<bool>) + 8,
              "a row waiting for its cells costs no more than one without a source");

// A source of rows, and the column count when its rows were added (a bold
// cell beyond it was not set, as SetCellBold leaves it).
struct RowSource {
    std::shared_ptr<const ListboxRows> rows;
    int columns = 1;
};

class ListboxModel : public QAbstractTableModel {
public:
    int columns = 1;
    QStringList headings;
    // The rows as stored: the list's rows in order, and the removed rows
    // that the view still shows until it is brought up to date. A row's
    // cells made from its source on first reading are kept in it (the
    // rows are a cache in that respect, hence mutable).
    mutable std::vector<ListRow> rows;
    std::vector<RowSource> sources;  // of the rows still waiting for their cells
    int shown = 0;                   // rows the view knows (the first ones stored)
    int removed = 0;                 // removed rows still stored
    int selectedCount = 0;           // selected rows of the list
    int lowestHint = 0;              // no selected row of the list is stored below it
    std::vector<int> tree;           // while rows are removed: a Fenwick tree of the rows still listed
    QFont boldFont;
    bool updatingView = false;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : shown; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : columns; }

    // The stored row with its cells made: those of a row from a source are
    // asked now and kept, with its bold cells set as SetCellBold sets them.
    ListRow &made(int stored) const
    {
        ListRow &row = rows[size_t(stored)];
        if (row.source != 0) {
            const RowSource &from = sources[row.source - 1];
            row.source = 0;
            row.cells = from.rows->Cells(row.sourceRow);
            quint64 bold = from.rows->BoldCells(row.sourceRow);
            if (from.columns < 64)
                bold &= (quint64(1) << from.columns) - 1;
            if (bold != 0) {
                const int last = 63 - __builtin_clzll(bold);
                if (row.cells.size() <= last)
                    row.cells.resize(last + 1);
                row.bold = bold;
            }
        }
        return row;
    }

    // The row's text of a column, or null when the row has no such cell.
    const QString *text(int stored, int column) const
    {
        if (stored < 0 || stored >= int(rows.size()) || column < 0)
            return nullptr;
        const QStringList &r = made(stored).cells;
        return column < r.size() ? &r.at(column) : nullptr;
    }

    bool bold(int stored, int column) const { return text(stored, column) && rows[stored].isBold(column); }

    // The row, its cells up to the column made, for a change of that cell;
    // null when there is no such row or column.
    ListRow *rowForWrite(int stored, int column)
    {
        if (stored < 0 || stored >= int(rows.size()) || column < 0 || column >= columns)
            return nullptr;
        QStringList &r = made(stored).cells;
        if (r.size() <= column)
            r.resize(column + 1);
        return &rows[stored];
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const QString *t = text(index.row(), index.column());
        if (!t)
            return QVariant();
        if (role == Qt::DisplayRole)
            return *t;
        if (role == Qt::FontRole && rows[index.row()].isBold(index.column()))
            return boldFont;
        return QVariant();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return headings.value(section);
        return QVariant();
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endResetModel;

    // ---- the rows still listed, counted while removed rows are stored

    void buildTree()
    {
        const int n = int(rows.size());
        tree.assign(size_t(n) + 1, 0);
        for (int i = 1; i <= n; ++i) {
            tree[i] += rows[i - 1].removed ? 0 : 1;
            const int parent = i + (i & -i);
            if (parent <= n)
                tree[parent] += tree[i];
        }
    }
    void takeFromTree(int stored)
    {
        for (int i = stored + 1; i < int(tree.size()); i += i & -i)
            --tree[i];
    }
    // Rows of the list stored before `stored`.
    int listedBefore(int stored) const
    {
        if (removed == 0)
            return stored;
        int count = 0;
        for (int i = stored; i > 0; i -= i & -i)
            count += tree[i];
        return count;
    }
    // Where the list's row `row` is stored.
    int storedAt(int row) const
    {
        if (removed == 0)
            return row;
        const int n = int(tree.size()) - 1;
        int at = 0, step = 1;
        while (step * 2 <= n)
            step *= 2;
        for (; step > 0; step /= 2)
            if (at + step <= n && tree[at + step] <= row) {
                at += step;
                row -= tree[at];
            }
        return at;
    }
};

Listbox::Listbox(Window *window, const QString &name)
    : Control(window, name), view_(new ListboxView), model_(new ListboxModel)
{
    model_->setParent(this);
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setShowGrid(false);
    view_->setWordWrap(false);
    view_->setSortingEnabled(false);
    view_->setDragEnabled(false);
    view_->setAlternatingRowColors(false);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setMinimumSectionSize(1);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view_->horizontalHeader()->setSectionsClickable(false);
    view_->horizontalHeader()->setStretchLastSection(false);
    view_->horizontalHeader()->setMinimumSectionSize(0);
    view_->horizontalHeader()->hide();
    model_->boldFont = view_->font();
    model_->boldFont.setBold(true);
    LayerAccess::SetWidget(this, view_, view_->viewport());

    QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this](const QItemSelection &selected, const QItemSelection &deselected) {
                         viewSelectionChanged(selected, deselected);
                     });
    QObject::connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && DoubleClick)
            DoubleClick();
    });
    applyColumnWidths();
}

Listbox::~Listbox() = default;

// ---- columns

void Listbox::SetColumnCount(int count)
{
    count = qMax(count, 1);
    if (count == model_->columns)
        return;
    flush();
    ++quiet_;
    model_->updatingView = true;
    model_->beginResetModel();
    model_->columns = count;
    model_->endResetModel();
    selectInView();
    model_->updatingView = false;
    --quiet_;
    applyColumnWidths();
}

int Listbox::ColumnCount() const
{
    return model_->columns;
}

void Listbox::SetColumnWidths(const QString &widths)
{
    widths_ = widths;
    applyColumnWidths();
}

void Listbox::applyColumnWidths()
{
    QHeaderView *header = view_->horizontalHeader();
    const QStringList parts = widths_.split(QLatin1Char(','));
    for (int c = 0; c < model_->columns; ++c) {
        const QString entry = c < parts.size() ? parts.at(c).trimmed() : QString();
        bool number = false;
        const int width = entry.toInt(&number);
        if (number && width <= 0) {
            header->setSectionHidden(c, true);
            continue;
        }
        header->setSectionHidden(c, false);
        if (number) {
            header->setSectionResizeMode(c, resizable_ ? QHeaderView::Interactive : QHeaderView::Fixed);
            header->resizeSection(c, width);
        } else {
            header->setSectionResizeMode(c, QHeaderView::Stretch);
        }
    }
}

int Listbox::ColumnWidth(int column) const
{
    if (column < 0 || column >= model_->columns || ColumnHidden(column))
        return 0;
    return view_->horizontalHeader()->sectionSize(column);
}

bool Listbox::ColumnHidden(int column) const
{
    return view_->horizontalHeader()->isSectionHidden(column);
}

void Listbox::SetHasHeading(bool on)
{
    view_->horizontalHeader()->setVisible(on);
}

bool Listbox::HasHeading() const
{
    return !view_->horizontalHeader()->isHidden();
}

void Listbox::SetHeadings(const QStringList &headings)
{
    model_->headings = headings;
    emit model_->headerDataChanged(Qt::Horizontal, 0, model_->columns - 1);
    SetHasHeading(true);
}

void Listbox::SetHeading(int column, const QString &heading)
{
    if (column < 0)
        return;
    while (model_->headings.size() <= column)
        model_->headings.append(QString());
    model_->headings[column] = heading;
    emit model_->headerDataChanged(Qt::Horizontal, column, column);
}

QString Listbox::Heading(int column) const
{
    return model_->headings.value(column);
}

void Listbox::SetColumnsResizable(bool on)
{
    resizable_ = on;
    applyColumnWidths();
}

void Listbox::SetGridLines(bool on)
{
    view_->setShowGrid(on);
}

// ---- rows

void Listbox::AddRow(const QStringList &cells)
{
    AddRow(QStringList(cells));  // shared, not copied
}

void Listbox::AddRow(QStringList &&cells)
{
    ListboxModel &m = *model_;
    if (m.removed != 0) {
        InsertRow(ListCount(), cells);
        return;
    }
    // At the end: the view learns of it with the others added after it.
    m.rows.emplace_back(std::move(cells));
    scheduleFlush();
}

void Listbox::AddRows(std::shared_ptr<const ListboxRows> source)
{
    const int count = source ? source->RowCount() : 0;
    if (count <= 0)
        return;
    ListboxModel &m = *model_;
    if (m.removed != 0)
        flush();  // as InsertRow at the end does first
    const size_t needed = m.rows.size() + size_t(count);
    if (m.rows.capacity() < needed)
        m.rows.reserve(std::max(needed, m.rows.capacity() * 2));
    if (m.sources.size() >= 0xffff) {
        // No number left for another source: its rows are made now.
        for (int r = 0; r < count; ++r) {
            AddRow(source->Cells(r));
            const quint64 bold = source->BoldCells(r);
            for (int c = 0; c < 64; ++c)
                if (bold >> c & 1)
                    SetCellBold(LastIndex(), c, true);
        }
        return;
    }
    m.sources.push_back({std::move(source), m.columns});
    const quint16 number = quint16(m.sources.size());
    for (int r = 0; r < count; ++r)
        m.rows.emplace_back(number, r);
    scheduleFlush();
}

void Listbox::InsertRow(int row, const QStringList &cells)
{
    row = qBound(0, row, ListCount());
    ListboxModel &m = *model_;
    if (row == ListCount() && m.removed == 0) {
        AddRow(QStringList(cells));
        return;
    }
    flush();
    ++quiet_;
    m.beginInsertRows(QModelIndex(), row, row);
    m.rows.insert(m.rows.begin() + row, ListRow(cells));
    ++m.shown;
    m.endInsertRows();
    --quiet_;
}

void Listbox::RemoveRow(int row)
{
    ListboxModel &m = *model_;
    const int stored = physicalRow(row);
    if (stored < 0)
        return;
    const bool wasSelected = m.rows[stored].selected;
    if (wasSelected) {
        m.rows[stored].selected = false;
        --m.selectedCount;
    }
    if (stored >= m.shown) {
        m.rows.erase(m.rows.begin() + stored);  // a row the view has not seen yet
    } else {
        // The row leaves the list now and the view with the next update, so
        // that removing many rows costs one pass over the rows.
        if (m.removed == 0)
            m.buildTree();
        m.rows[stored].removed = true;
        ++m.removed;
        m.takeFromTree(stored);
        scheduleFlush();
    }
    // A selected row that goes changes the selection; the others only move.
    if (wasSelected && Change)
        Change();
}

void Listbox::DeleteAllRows()
{
    ListboxModel &m = *model_;
    const bool hadSelection = m.selectedCount > 0;
    ++quiet_;
    m.updatingView = true;
    m.beginResetModel();
    m.rows.clear();
    m.sources.clear();
    m.tree.clear();
    m.shown = m.removed = m.selectedCount = m.lowestHint = 0;
    m.endResetModel();
    view_->selectionModel()->clearSelection();
    m.updatingView = false;
    --quiet_;
    applyColumnWidths();
    if (hadSelection && Change)
        Change();
}

int Listbox::ListCount() const
{
    return int(model_->rows.size()) - model_->removed;
}

int Listbox::physicalRow(int row) const
{
    if (row < 0 || row >= ListCount())
        return -1;
    return model_->storedAt(row);
}

int Listbox::logicalRow(int stored) const
{
    return model_->listedBefore(stored);
}

QString Listbox::Cell(int row, int column) const
{
    const QString *t = model_->text(physicalRow(row), column);
    return t ? *t : QString();
}

void Listbox::SetCell(int row, int column, const QString &text)
{
    const int stored = physicalRow(row);
    if (ListRow *r = model_->rowForWrite(stored, column)) {
        r->cells[column] = text;
        if (stored < model_->shown)
            emit model_->dataChanged(model_->index(stored, column), model_->index(stored, column));
    }
}

bool Listbox::CellBold(int row, int column) const
{
    return model_->bold(physicalRow(row), column);
}

void Listbox::SetCellBold(int row, int column, bool bold)
{
    const int stored = physicalRow(row);
    if (ListRow *r = model_->rowForWrite(stored, column)) {
        r->setBold(column, bold);
        if (stored < model_->shown)
            emit model_->dataChanged(model_->index(stored, column), model_->index(stored, column));
    }
}

// ---- bringing the view up to date

void Listbox::scheduleFlush()
{
    if (flushQueued_)
        return;
    flushQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            flushQueued_ = false;
            flush();
        },
        Qt::QueuedConnection);
}

ListboxView *Listbox::View() const
{
    const_cast<Listbox *>(this)->flush();
    return view_;
}

bool Listbox::eventFilter(QObject *watched, QEvent *event)
{
    // The view never draws or answers the member with rows it was not told of.
    switch (event->type()) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::ContextMenu:
        if (watched == view_ || watched == view_->viewport())
            flush();
        break;
    default:
        break;
    }
    return Control::eventFilter(watched, event);
}

void Listbox::selectInView()
{
    const ListboxModel &m = *model_;
    QItemSelection selection;
    const int n = int(m.rows.size());
    for (int r = m.lowestHint; r < n;) {
        if (!m.rows[r].selected) {
            ++r;
            continue;
        }
        int last = r;
        while (last + 1 < n && m.rows[last + 1].selected)
            ++last;
        selection.select(m.index(r, 0), m.index(last, m.columns - 1));
        r = last + 1;
    }
    view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void Listbox::flush()
{
    ListboxModel &m = *model_;
    if (m.removed == 0) {
        if (m.shown < int(m.rows.size())) {
            ++quiet_;
            m.beginInsertRows(QModelIndex(), m.shown, int(m.rows.size()) - 1);
            m.shown = int(m.rows.size());
            m.endInsertRows();
            --quiet_;
        }
        return;
    }
    // The removed rows leave the view all at once; it keeps its current row
    // and its first row shown when they are still listed.
    QItemSelectionModel *sel = view_->selectionModel();
    const QModelIndex current = sel->currentIndex();
    const int currentRow = current.isValid() && current.row() < int(m.rows.size()) && !m.rows[current.row()].removed
                               ? logicalRow(current.row())
                               : -1;
    const int top = logicalRow(qBound(0, view_->verticalScrollBar()->value(), int(m.rows.size())));
    m.rows.erase(std::remove_if(m.rows.begin(), m.rows.end(), [](const ListRow &r) { return r.removed; }),
                 m.rows.end());
    m.removed = 0;
    m.tree.clear();
    m.lowestHint = 0;
    ++quiet_;
    m.updatingView = true;
    m.beginResetModel();
    m.shown = int(m.rows.size());
    m.endResetModel();
    selectInView();
    if (currentRow >= 0)
        sel->setCurrentIndex(m.index(currentRow, 0), QItemSelectionModel::NoUpdate);
    m.updatingView = false;
    --quiet_;
    applyColumnWidths();
    view_->doItemsLayout();
    view_->verticalScrollBar()->setValue(top);
}

void Listbox::viewSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    ListboxModel &m = *model_;
    if (!m.updatingView) {
        // The rows of the view are the rows stored: the view is up to date
        // whenever the member or the program changes its selection.
        const auto mark = [&m](const QItemSelection &ranges, bool on) {
            for (const QItemSelectionRange &range : ranges) {
                for (int r = std::max(range.top(), 0); r <= range.bottom() && r < int(m.rows.size()); ++r) {
                    ListRow &row = m.rows[r];
                    if (row.selected == on || row.removed)
                        continue;
                    row.selected = on;
                    m.selectedCount += on ? 1 : -1;
                    if (on && r < m.lowestHint)
                        m.lowestHint = r;
                }
            }
        };
        mark(deselected, false);
        mark(selected, true);
    }
    if (quiet_ == 0 && Change)
        Change();
}

// ---- selection

void Listbox::SetSelectionType(Selection type)
{
    selection_ = type;
    view_->setSelectionMode(type == Selection::Multiple ? QAbstractItemView::ExtendedSelection
                                                        : QAbstractItemView::SingleSelection);
}

QList<int> Listbox::SelectedRows() const
{
    const ListboxModel &m = *model_;
    QList<int> rows;
    rows.reserve(m.selectedCount);
    int row = logicalRow(std::min(m.lowestHint, int(m.rows.size())));
    for (int r = m.lowestHint; r < int(m.rows.size()) && rows.size() < m.selectedCount; ++r) {
        const ListRow &stored = m.rows[r];
        if (stored.removed)
            continue;
        if (stored.selected)
            rows.append(row);
        ++row;
    }
    return rows;
}

int Listbox::ListIndex() const
{
    ListboxModel &m = *model_;
    if (m.selectedCount == 0)
        return -1;
    // Rows below the hint are never selected, so the hint only moves up
    // between selections: taking the lowest row again and again is linear.
    while (m.lowestHint < int(m.rows.size()) && (!m.rows[m.lowestHint].selected || m.rows[m.lowestHint].removed))
        ++m.lowestHint;
    return m.lowestHint < int(m.rows.size()) ? logicalRow(m.lowestHint) : -1;
}

void Listbox::SetListIndex(int row)
{
    flush();
    QItemSelectionModel *sel = view_->selectionModel();
    if (row < 0 || row >= ListCount()) {
        sel->clearSelection();
        return;
    }
    const QModelIndex index = model_->index(row, 0);
    sel->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

bool Listbox::Selected(int row) const
{
    const int stored = physicalRow(row);
    return stored >= 0 && model_->rows[stored].selected;
}

void Listbox::SetSelected(int row, bool selected)
{
    if (row < 0 || row >= ListCount())
        return;
    flush();
    QItemSelectionModel *sel = view_->selectionModel();
    const QModelIndex index = model_->index(row, 0);
    if (selected) {
        const auto mode =
            selection_ == Selection::Single ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select;
        sel->select(index, mode | QItemSelectionModel::Rows);
        sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else {
        sel->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
}

int Listbox::SelCount() const
{
    return model_->selectedCount;
}

// ---- scrolling

int Listbox::ScrollPosition() const
{
    return View()->verticalScrollBar()->value();
}

void Listbox::SetScrollPosition(int row)
{
    flush();
    if (ListCount() == 0)
        return;
    view_->doItemsLayout();  // rows added just now get their place first
    const int target = qBound(0, row, ListCount() - 1);
    view_->scrollTo(model_->index(target, 0),
                    row >= ListCount() - 1 ? QAbstractItemView::PositionAtBottom : QAbstractItemView::PositionAtTop);
}

}  // namespace rbf
