#include "ui/ListView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>

#include <algorithm>
#include <numeric>

#include "sys/Classes.h"
#include "sys/Collation.h"
#include "ui/Strings.h"

namespace ui {

void TListModel::SetHeaders(QStringList headers)
{
    beginResetModel();
    FHeaders = std::move(headers);
    endResetModel();
}

int TListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FHeaders.size());
}

QVariant TListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const TListRow& row = FRows[static_cast<size_t>(index.row())];
    if (index.column() == 0) return ToQString(row.Caption);
    const size_t sub = static_cast<size_t>(index.column() - 1);
    return sub < row.SubItems.size() ? ToQString(row.SubItems[sub]) : QString();
}

QVariant TListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < FHeaders.size())
        return FHeaders[section];
    return {};
}

Qt::ItemFlags TListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

void TListModel::RowsChanged(int first, int last, int column)
{
    if (first > last) return;
    emit dataChanged(index(first, column < 0 ? 0 : column),
                     index(last, column < 0 ? columnCount() - 1 : column), {Qt::DisplayRole});
}

void SortRowsByName(std::vector<TListRow>& rows)
{
    // One key per row, computed once; the sort itself compares bytes.
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const TListRow& row : rows) keys.push_back(sys::CollationKey(row.Caption));
    std::vector<unsigned> order(rows.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&keys](unsigned a, unsigned b) { return keys[a] < keys[b]; });
    std::vector<std::string>().swap(keys);
    std::vector<TListRow> sorted;
    sorted.reserve(rows.size());
    for (unsigned i : order) sorted.push_back(std::move(rows[i]));
    rows.swap(sorted);
}

TListView::TListView(QWidget* parent) : QTreeView(parent), FModel(new TListModel(this))
{
    setModel(FModel);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTextElideMode(Qt::ElideRight);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setSortIndicatorShown(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto forget = [this] { FSelCount = -1; };
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, forget);
    connect(FModel, &QAbstractItemModel::modelReset, this, forget);
}

void TListView::SetColumns(const std::vector<std::pair<QString, int>>& columns)
{
    QStringList headers;
    for (const auto& column : columns) headers << column.first;
    FModel->SetHeaders(headers);
    for (size_t i = 0; i < columns.size(); ++i) SetColumnWidth(static_cast<int>(i), columns[i].second);
}

int TListView::ColumnCount() const
{
    return FModel->columnCount();
}

int TListView::ColumnWidth(int column) const
{
    return header()->sectionSize(column);
}

void TListView::SetColumnWidth(int column, int width)
{
    header()->resizeSection(column, width);
}

void TListView::SetSubItem(int row, int index, std::string text)
{
    TListRow& item = FModel->Rows()[static_cast<size_t>(row)];
    if (index < 0 || static_cast<size_t>(index) >= item.SubItems.size()) sys::ListIndexError(index);
    item.SubItems[static_cast<size_t>(index)] = std::move(text);
    if (FInListing) return;
    if (FUpdateDepth > 0)
        FUpdateDirty = true;
    else
        FModel->RowsChanged(row, row, index + 1);
}

void TListView::BeginListing()
{
    if (FInListing) return;
    FInListing = true;
    FModel->BeginReset();
    std::vector<TListRow>().swap(FModel->Rows());
}

TListRow& TListView::Add(std::string caption)
{
    std::vector<TListRow>& rows = FModel->Rows();
    rows.push_back(TListRow{std::move(caption), {}});
    return rows.back();
}

void TListView::EndListing()
{
    if (!FInListing) return;
    FInListing = false;
    struct TEnd {
        TListModel* Model;
        ~TEnd() { Model->EndReset(); }
    } end{FModel};
    SortRowsByName(FModel->Rows());
}

void TListView::BeginUpdate()
{
    if (FUpdateDepth++ == 0) FUpdateDirty = false;
}

void TListView::EndUpdate()
{
    if (FUpdateDepth == 0 || --FUpdateDepth > 0) return;
    if (FUpdateDirty) FModel->RowsChanged(0, Count() - 1, -1);
    FUpdateDirty = false;
}

bool TListView::Selected(int row) const
{
    return selectionModel()->isRowSelected(row, QModelIndex());
}

void TListView::SetSelected(int row, bool selected)
{
    selectionModel()->select(FModel->index(row, 0),
                             (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
}

int TListView::SelCount() const
{
    if (FSelCount < 0) FSelCount = static_cast<int>(selectionModel()->selectedRows().size());
    return FSelCount;
}

int TListView::FirstSelected() const
{
    int first = -1;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        if (range.isValid() && (first < 0 || range.top() < first)) first = range.top();
    return first;
}

void TListView::SelectAll()
{
    if (Count() == 0) return;
    selectionModel()->select(QItemSelection(FModel->index(0, 0), FModel->index(Count() - 1, 0)),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TListView::SelectNone()
{
    selectionModel()->clearSelection();
}

int TListView::RowAt(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : -1;
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit DblClick();
}

}  // namespace ui
