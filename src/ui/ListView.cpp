#include "ui/ListView.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>

#include <algorithm>

#include "sys/Classes.h"

namespace ui {

TListView::TListView(QWidget* parent) : QTreeView(parent), FModel(new TListModel(this))
{
    setModel(FModel);
    QItemSelectionModel* const plainSelection = selectionModel();
    setSelectionModel(new TRowSelectionModel(FModel, this));
    delete plainSelection;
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
    // The header paints each section asking whether its column is
    // selected, which the selection model answers by walking every row:
    // the headers never show the selection, so they get one of their own.
    header()->setHighlightSections(false);
    header()->setSelectionModel(new QItemSelectionModel(FModel, this));
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &TListView::SelectionChanged);
    // Rows that come, go or move take their selection along in ways the
    // change signal does not tell row by row: read it afresh.
    auto resync = [this] { ResyncSelection(); };
    connect(FModel, &QAbstractItemModel::modelReset, this, resync);
    connect(FModel, &QAbstractItemModel::rowsInserted, this, resync);
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, resync);
    connect(FModel, &QAbstractItemModel::rowsMoved, this, resync);
    connect(FModel, &QAbstractItemModel::layoutChanged, this, resync);
    UpdateMarkLook();
}

void TListView::SetMarkDescription(const QString& description)
{
    FMarkDescription = description;
    UpdateMarkLook();
}

void TListView::UpdateMarkLook()
{
    FModel->SetMarkLook(palette().brush(QPalette::Active, QPalette::Link), FMarkDescription);
}

void TListView::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) UpdateMarkLook();
}

void TListView::SetMarked(int row, bool marked)
{
    if (FModel->Marked(row) == marked) return;
    FModel->SetMarked(row, marked);
    if (FInListing) return;
    if (FUpdateDepth > 0)
        FUpdateDirty = true;
    else
        FModel->RowsChanged(row, row, -1);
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

TListRow TListView::Row(int index) const
{
    TListRow row{Caption(index), {}};
    const int count = FModel->SubItemCount(index);
    for (int i = 0; i < count; ++i) row.SubItems.push_back(FModel->SubItem(index, i));
    return row;
}

void TListView::SetSubItem(int row, int index, std::string text)
{
    if (index < 0 || index >= FModel->SubItemCount(row)) sys::ListIndexError(index);
    FModel->SetSubItem(row, index, std::move(text));
    if (FInListing) return;
    if (FUpdateDepth > 0)
        FUpdateDirty = true;
    else
        FModel->RowsChanged(row, row, index + 1);
}

void TListView::SetFile(int row, uint32_t attr, int32_t age)
{
    FModel->SetFile(row, attr, age);
    if (FInListing) return;
    if (FUpdateDepth > 0)
        FUpdateDirty = true;
    else
        FModel->RowsChanged(row, row, 1);
}

void TListView::BeginListing()
{
    if (FInListing) return;
    FInListing = true;
    FModel->BeginReset();
    FModel->Clear();
    std::vector<TListRow>().swap(FAdded);
}

TListRow& TListView::Add(std::string caption)
{
    FAdded.push_back(TListRow{std::move(caption), {}});
    return FAdded.back();
}

void TListView::EndListing()
{
    if (!FInListing) return;
    FInListing = false;
    struct TEnd {
        TListModel* Model;
        ~TEnd() { Model->EndReset(); }
    } end{FModel};
    if (FAdded.empty()) return;  // rows given in order
    for (TListRow& row : FAdded) FModel->AddRow(std::move(row));
    std::vector<TListRow>().swap(FAdded);
    FModel->SortByName();
}

void TListView::BeginUpdate()
{
    if (FUpdateDepth++ == 0) FUpdateDirty = false;
}

void TListView::EndUpdate()
{
    if (FUpdateDepth == 0 || --FUpdateDepth > 0) return;
    if (FUpdateDirty && Count() > 0) {
        // Only the rows in sight: the tree view walks every row it is told
        // of, which for a whole list of a million rows is a long stretch.
        // The rows out of sight are read afresh when they come into it.
        const int x = columnViewportPosition(0);
        const QModelIndex first = indexAt(QPoint(x, 0));
        const QModelIndex last = indexAt(QPoint(x, viewport()->height() - 1));
        if (first.isValid()) FModel->RowsChanged(first.row(), last.isValid() ? last.row() : Count() - 1, -1);
        viewport()->update();
    }
    FUpdateDirty = false;
}

bool TListView::Selected(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < FSelected.size() && FSelected[static_cast<size_t>(row)] != 0;
}

void TListView::SetSelected(int row, bool selected)
{
    selectionModel()->select(FModel->index(row, 0),
                             (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
}

int TListView::FirstSelected() const
{
    const auto first = std::find(FSelected.begin(), FSelected.end(), 1);
    return first == FSelected.end() ? -1 : static_cast<int>(first - FSelected.begin());
}

void TListView::SelectAll()
{
    if (Count() == 0 || FModel->columnCount() == 0) return;
    // Cleared first: replacing many ranges by one in a single step makes
    // the selection model compare every old range with every piece.
    if (selectionModel()->selection().size() > 1) selectionModel()->clearSelection();
    selectionModel()->select(QItemSelection(FModel->index(0, 0), FModel->index(Count() - 1, FModel->columnCount() - 1)),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TListView::SelectNone()
{
    selectionModel()->clearSelection();
}

void TListView::selectAll()
{
    if (selectionMode() != ExtendedSelection && selectionMode() != MultiSelection) return;
    if (Count() == 0 || FModel->columnCount() == 0) return;
    if (selectionModel()->selection().size() > 1) selectionModel()->clearSelection();
    selectionModel()->select(QItemSelection(FModel->index(0, 0), FModel->index(Count() - 1, FModel->columnCount() - 1)),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    // The tree view walks every row between the two ends to build its
    // ranges; a flat list of whole rows needs only the two ends. Rows are
    // found by height alone, as whole-row selection takes them.
    const int columns = FModel->columnCount();
    if (rect.isNull() || selectionBehavior() != SelectRows || columns == 0 || Count() == 0) {
        QTreeView::setSelection(rect, command);
        return;
    }
    const int x = columnViewportPosition(0);
    const QModelIndex from = indexAt(QPoint(x, std::min(rect.top(), rect.bottom())));
    const QModelIndex to = indexAt(QPoint(x, std::max(rect.top(), rect.bottom())));
    if (!from.isValid()) {  // both ends below the last row
        QTreeView::setSelection(rect, command);
        return;
    }
    const int top = from.row();
    const int bottom = to.isValid() ? to.row() : Count() - 1;
    if ((command & QItemSelectionModel::Clear) && selectionModel()->selection().size() > 1)
        selectionModel()->clearSelection();
    selectionModel()->select(QItemSelection(FModel->index(top, 0), FModel->index(bottom, columns - 1)),
                             command | QItemSelectionModel::Rows);
}

QRect TListView::visualRect(const QModelIndex& index) const
{
    // The tree view searches its rows for the index (the whole list for an
    // anchor far from the rows in sight); rows of one height in a flat list
    // are placed by their number, counted from the row at the top.
    if (!index.isValid() || index.model() != FModel || !uniformRowHeights() || Count() == 0)
        return QTreeView::visualRect(index);
    const QModelIndex top = indexAt(QPoint(columnViewportPosition(0), 0));
    if (!top.isValid() || top.row() == index.row()) return QTreeView::visualRect(index);
    const QRect topRect = QTreeView::visualRect(top.siblingAtColumn(index.column()));
    if (!topRect.isValid()) return QTreeView::visualRect(index);
    return topRect.translated(0, (index.row() - top.row()) * topRect.height());
}

QRegion TListView::visualRegionForSelection(const QItemSelection& selection) const
{
    // The tree view finds each range's ends by searching its rows, which
    // costs the length of the list; only the rows in sight matter here.
    if (selectionBehavior() != SelectRows || Count() == 0 || FModel->columnCount() == 0)
        return QTreeView::visualRegionForSelection(selection);
    const QRect area = viewport()->rect();
    const int x = columnViewportPosition(0);
    const QModelIndex first = indexAt(QPoint(x, area.top()));
    if (!first.isValid()) return QRegion();
    const QModelIndex lastInSight = indexAt(QPoint(x, area.bottom()));
    const int last = lastInSight.isValid() ? lastInSight.row() : Count() - 1;
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid()) continue;
        const int top = std::max(range.top(), first.row());
        const int bottom = std::min(range.bottom(), last);
        if (top > bottom) continue;
        const QRect from = visualRect(FModel->index(top, 0));
        const QRect to = visualRect(FModel->index(bottom, 0));
        region += QRect(area.left(), from.top(), area.width(), to.bottom() - from.top() + 1);
    }
    return region;
}

void TListView::SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    const int columns = FModel->columnCount();
    if (FSelected.size() != static_cast<size_t>(Count())) {
        ResyncSelection();
        return;
    }
    // Ranges of one change never overlap within selected or within
    // deselected, but the flags make that irrelevant: a row is counted
    // once whatever the ranges say.
    for (const QItemSelectionRange& range : deselected) {
        if (!range.isValid()) continue;
        for (int row = std::max(range.top(), 0); row <= range.bottom() && row < Count(); ++row) {
            unsigned char& flag = FSelected[static_cast<size_t>(row)];
            FSelCount -= flag;
            flag = 0;
        }
    }
    for (const QItemSelectionRange& range : selected) {
        if (!range.isValid()) continue;
        // A range of whole rows selects them; part of a row only counts
        // once the rest of the row is selected too.
        const bool wholeRows = range.left() == 0 && range.right() == columns - 1;
        for (int row = std::max(range.top(), 0); row <= range.bottom() && row < Count(); ++row) {
            unsigned char& flag = FSelected[static_cast<size_t>(row)];
            const unsigned char now = wholeRows || selectionModel()->isRowSelected(row, QModelIndex()) ? 1 : 0;
            FSelCount += now - flag;
            flag = now;
        }
    }
}

void TListView::ResyncSelection()
{
    FSelected.assign(static_cast<size_t>(Count()), 0);
    FSelCount = 0;
    const int columns = FModel->columnCount();
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (!range.isValid()) continue;
        const bool wholeRows = range.left() == 0 && range.right() == columns - 1;
        for (int row = std::max(range.top(), 0); row <= range.bottom() && row < Count(); ++row) {
            unsigned char& flag = FSelected[static_cast<size_t>(row)];
            if (flag == 0 && (wholeRows || selectionModel()->isRowSelected(row, QModelIndex()))) {
                flag = 1;
                ++FSelCount;
            }
        }
    }
}

int TListView::RowAt(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : -1;
}

void TListView::paintEvent(QPaintEvent* event)
{
    if (!FInListing) QTreeView::paintEvent(event);
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit DblClick();
}

}  // namespace ui
