// The list box on a table view with a model of our own (fast for many rows).
#include "rbframework/listbox.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace rbf {

struct ListCell {
    QString text;
    bool bold = false;
};

class ListboxModel : public QAbstractTableModel {
public:
    int columns = 1;
    QStringList headings;
    QList<QList<ListCell>> rows;
    QFont boldFont;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : columns; }

    const ListCell *cell(int row, int column) const
    {
        if (row < 0 || row >= rows.size() || column < 0)
            return nullptr;
        const QList<ListCell> &r = rows.at(row);
        return column < r.size() ? &r.at(column) : nullptr;
    }

    ListCell *cellForWrite(int row, int column)
    {
        if (row < 0 || row >= rows.size() || column < 0 || column >= columns)
            return nullptr;
        QList<ListCell> &r = rows[row];
        if (r.size() <= column)
            r.resize(column + 1);
        return &r[column];
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const ListCell *c = cell(index.row(), index.column());
        if (!c)
            return QVariant();
        if (role == Qt::DisplayRole)
            return c->text;
        if (role == Qt::FontRole && c->bold)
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
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveRows;
    using QAbstractTableModel::endResetModel;

    void notifyRow(int row)
    {
        emit dataChanged(index(row, 0), index(row, columns - 1));
    }
};

namespace {
QList<ListCell> rowOf(const QStringList &cells)
{
    QList<ListCell> r;
    r.reserve(cells.size());
    for (const QString &t : cells)
        r.append(ListCell{t, false});
    return r;
}
}  // namespace

Listbox::Listbox(Window *window, const QString &name) : Control(window, name), view_(new QTableView), model_(new ListboxModel)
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
    SetWidget(view_, view_->viewport());

    QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (quiet_ == 0 && Change)
            Change();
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
    model_->beginResetModel();
    model_->columns = count;
    model_->endResetModel();
    applyColumnWidths();
}

int Listbox::ColumnCount() const { return model_->columns; }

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

bool Listbox::ColumnHidden(int column) const { return view_->horizontalHeader()->isSectionHidden(column); }

void Listbox::SetHasHeading(bool on) { view_->horizontalHeader()->setVisible(on); }

bool Listbox::HasHeading() const { return !view_->horizontalHeader()->isHidden(); }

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

QString Listbox::Heading(int column) const { return model_->headings.value(column); }

void Listbox::SetColumnsResizable(bool on)
{
    resizable_ = on;
    applyColumnWidths();
}

void Listbox::SetGridLines(bool on) { view_->setShowGrid(on); }

// ---- rows

void Listbox::AddRow(const QStringList &cells) { InsertRow(ListCount(), cells); }

void Listbox::InsertRow(int row, const QStringList &cells)
{
    row = qBound(0, row, ListCount());
    const int countBefore = SelCount();
    ++quiet_;
    model_->beginInsertRows(QModelIndex(), row, row);
    model_->rows.insert(row, rowOf(cells));
    model_->endInsertRows();
    --quiet_;
    // The selected rows only move; report it should the view have changed them.
    if (countBefore != SelCount() && Change)
        Change();
}

void Listbox::RemoveRow(int row)
{
    if (row < 0 || row >= ListCount())
        return;
    const bool wasSelected = Selected(row);
    const int countBefore = wasSelected ? 0 : SelCount();
    ++quiet_;
    model_->beginRemoveRows(QModelIndex(), row, row);
    model_->rows.removeAt(row);
    model_->endRemoveRows();
    --quiet_;
    // A selected row that goes changes the selection; the others only move.
    if ((wasSelected || SelCount() != countBefore) && Change)
        Change();
}

void Listbox::DeleteAllRows()
{
    const bool hadSelection = SelCount() > 0;
    ++quiet_;
    model_->beginResetModel();
    model_->rows.clear();
    model_->endResetModel();
    view_->selectionModel()->clearSelection();
    --quiet_;
    applyColumnWidths();
    if (hadSelection && Change)
        Change();
}

int Listbox::ListCount() const { return int(model_->rows.size()); }

QString Listbox::Cell(int row, int column) const
{
    const ListCell *c = model_->cell(row, column);
    return c ? c->text : QString();
}

void Listbox::SetCell(int row, int column, const QString &text)
{
    if (ListCell *c = model_->cellForWrite(row, column)) {
        c->text = text;
        emit model_->dataChanged(model_->index(row, column), model_->index(row, column));
    }
}

bool Listbox::CellBold(int row, int column) const
{
    const ListCell *c = model_->cell(row, column);
    return c && c->bold;
}

void Listbox::SetCellBold(int row, int column, bool bold)
{
    if (ListCell *c = model_->cellForWrite(row, column)) {
        c->bold = bold;
        emit model_->dataChanged(model_->index(row, column), model_->index(row, column));
    }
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
    QList<int> rows;
    const QItemSelection selection = view_->selectionModel()->selection();
    for (const QItemSelectionRange &range : selection)
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.append(r);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int Listbox::ListIndex() const
{
    int lowest = -1;
    const QItemSelection selection = view_->selectionModel()->selection();
    for (const QItemSelectionRange &range : selection)
        if (lowest < 0 || range.top() < lowest)
            lowest = range.top();
    return lowest;
}

void Listbox::SetListIndex(int row)
{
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
    if (row < 0 || row >= ListCount())
        return false;
    return view_->selectionModel()->rowIntersectsSelection(row, QModelIndex());
}

void Listbox::SetSelected(int row, bool selected)
{
    if (row < 0 || row >= ListCount())
        return;
    QItemSelectionModel *sel = view_->selectionModel();
    const QModelIndex index = model_->index(row, 0);
    if (selected) {
        const auto mode = selection_ == Selection::Single ? QItemSelectionModel::ClearAndSelect
                                                          : QItemSelectionModel::Select;
        sel->select(index, mode | QItemSelectionModel::Rows);
        sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else {
        sel->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
}

int Listbox::SelCount() const { return int(SelectedRows().size()); }

// ---- scrolling

int Listbox::ScrollPosition() const { return view_->verticalScrollBar()->value(); }

void Listbox::SetScrollPosition(int row)
{
    if (ListCount() == 0)
        return;
    view_->doItemsLayout();  // rows added just now get their place first
    const int target = qBound(0, row, ListCount() - 1);
    view_->scrollTo(model_->index(target, 0), row >= ListCount() - 1 ? QAbstractItemView::PositionAtBottom
                                                                       : QAbstractItemView::PositionAtTop);
}

}  // namespace rbf
