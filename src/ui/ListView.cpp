#include "ui/ListView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>

#include <QSignalBlocker>

#include <algorithm>
#include <climits>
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
    return parent.isValid() ? 0 : Count();
}

int TListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FHeaders.size());
}

QVariant TListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    if (index.row() >= rowCount()) return {};
    if (index.column() == 0) {
        const std::string_view caption = Caption(index.row());
        return QString::fromLocal8Bit(caption.data(), static_cast<qsizetype>(caption.size()));
    }
    return ToQString(SubItem(index.row(), index.column() - 1));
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

std::string_view TListModel::Caption(int row) const
{
    const TRowData& r = FRows[static_cast<size_t>(row)];
    return std::string_view(FNames).substr(static_cast<size_t>(r.Name), r.NameLength);
}

std::string TListModel::SubItem(int row, int index) const
{
    const auto at = static_cast<size_t>(row);
    const TRowData& r = FRows[at];
    if (index < 0 || index >= r.SubCount) return {};
    if (index == 0 && r.Formatted) {
        if (!FPropertiesText) return {};
        try {
            return FPropertiesText(r.Attr, r.Age);
        } catch (...) {
            return {};  // painting never throws; a file's own age always has a text
        }
    }
    const auto column = static_cast<size_t>(index);
    if (column < FTexts.size() && at < FTexts[column].size()) return FTexts[column][at];
    return {};
}

void TListModel::SetSubItem(int row, int index, std::string text)
{
    const auto at = static_cast<size_t>(row);
    const auto column = static_cast<size_t>(index);
    if (FTexts.size() <= column) FTexts.resize(column + 1);
    std::vector<std::string>& texts = FTexts[column];
    if (texts.size() <= at) {
        // Room for every row at once, texts made only as far as this row:
        // a column filled from the first row on makes one text per step
        // rather than a million empty ones in one go.
        if (texts.capacity() < FRows.size()) texts.reserve(FRows.size());
        texts.resize(at + 1);
    }
    texts[at] = std::move(text);
    if (index == 0) FRows[at].Formatted = false;
}

void TListModel::Clear()
{
    std::string().swap(FNames);
    std::vector<TRowData>().swap(FRows);
    std::vector<std::vector<std::string>>().swap(FTexts);
}

void TListModel::Reserve(size_t rows, size_t nameBytes)
{
    FRows.reserve(FRows.size() + rows);
    FNames.reserve(FNames.size() + nameBytes);
}

void TListModel::AddFile(std::string_view caption, uint32_t attr, int32_t age, int subItems)
{
    FRows.push_back(TRowData{FNames.size(), static_cast<uint32_t>(caption.size()), attr, age,
                             static_cast<uint8_t>(subItems), subItems > 0});
    FNames += caption;
}

void TListModel::AddRow(TListRow&& row)
{
    AddFile(row.Caption, 0, 0, static_cast<int>(row.SubItems.size()));
    FRows.back().Formatted = false;
    for (size_t i = 0; i < row.SubItems.size(); ++i)
        if (!row.SubItems[i].empty()) SetSubItem(Count() - 1, static_cast<int>(i), std::move(row.SubItems[i]));
}

namespace {

// The order that sorts count names by the word order of the file lists:
// order[k] is the index of the name that goes to place k.
template <typename TName>
std::vector<uint32_t> NameOrder(size_t count, const TName& name)
{
    // One key per row, computed once; the sort itself compares bytes.
    std::vector<std::string> keys;
    keys.reserve(count);
    for (size_t i = 0; i < count; ++i) keys.push_back(sys::CollationKey(std::string(name(i))));
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    return order;
}

// Moves items into the given order, each once, along the cycles of the
// permutation.
template <typename T>
void ApplyOrder(std::vector<T>& items, std::vector<uint32_t> order)
{
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == i) continue;
        T held = std::move(items[i]);
        size_t j = i;
        for (;;) {
            const size_t from = order[j];
            order[j] = static_cast<uint32_t>(j);
            if (from == i) break;
            items[j] = std::move(items[from]);
            j = from;
        }
        items[j] = std::move(held);
    }
}

}  // namespace

void TListModel::SortByName()
{
    const std::vector<uint32_t> order = NameOrder(FRows.size(), [this](size_t i) { return Caption(static_cast<int>(i)); });
    ApplyOrder(FRows, order);
    for (std::vector<std::string>& texts : FTexts) {
        if (texts.empty()) continue;
        texts.resize(FRows.size());
        ApplyOrder(texts, order);
    }
}

void SortRowsByName(std::vector<TListRow>& rows)
{
    ApplyOrder(rows, NameOrder(rows.size(), [&rows](size_t i) -> const std::string& { return rows[i].Caption; }));
}

namespace {

using TRows = TRowSelectionModel::TRows;

// Sorted, with overlapping and adjacent intervals joined.
TRows Normalized(TRows rows)
{
    std::sort(rows.begin(), rows.end());
    TRows out;
    for (const auto& r : rows) {
        if (!out.empty() && static_cast<long long>(r.first) <= static_cast<long long>(out.back().second) + 1)
            out.back().second = std::max(out.back().second, r.second);
        else
            out.push_back(r);
    }
    return out;
}

// The rows where keep(in a, in b) holds, walking both lists' edges once.
template <typename TKeep>
TRows Combine(const TRows& a, const TRows& b, TKeep keep)
{
    TRows out;
    size_t i = 0, j = 0;
    // Edges: where an interval starts, and one past where it ends.
    auto edge = [](const TRows& rows, size_t k) {
        const auto& r = rows[k / 2];
        return k % 2 == 0 ? static_cast<long long>(r.first) : static_cast<long long>(r.second) + 1;
    };
    bool inA = false, inB = false, in = false;
    long long start = 0;
    while (i < 2 * a.size() || j < 2 * b.size()) {
        long long at = LLONG_MAX;
        if (i < 2 * a.size()) at = edge(a, i);
        if (j < 2 * b.size()) at = std::min(at, edge(b, j));
        while (i < 2 * a.size() && edge(a, i) == at) {
            inA = !inA;
            ++i;
        }
        while (j < 2 * b.size() && edge(b, j) == at) {
            inB = !inB;
            ++j;
        }
        const bool now = keep(inA, inB);
        if (now && !in) {
            start = at;
            in = true;
        } else if (!now && in) {
            out.emplace_back(static_cast<int>(start), static_cast<int>(at - 1));
            in = false;
        }
    }
    return out;
}

// The rows that ranges shows once current is merged into it with command,
// as Qt merges them.
TRows Merged(const TRows& ranges, const TRows& current, QItemSelectionModel::SelectionFlags command)
{
    if (command & QItemSelectionModel::Select) return Combine(ranges, current, [](bool a, bool b) { return a || b; });
    if (command & QItemSelectionModel::Deselect) return Combine(ranges, current, [](bool a, bool b) { return a && !b; });
    if (command & QItemSelectionModel::Toggle) return Combine(ranges, current, [](bool a, bool b) { return a != b; });
    return ranges;
}

constexpr QItemSelectionModel::SelectionFlags kHow =
    QItemSelectionModel::Select | QItemSelectionModel::Deselect | QItemSelectionModel::Toggle;

}  // namespace

TRowSelectionModel::TRowSelectionModel(QAbstractItemModel* model, QObject* parent) : QItemSelectionModel(model, parent)
{
    // Rows that come, go or move take the base model's ranges along, which
    // the intervals here do not follow: from then on the base model decides.
    auto stale = [this] { FRowsOnly = false; };
    connect(model, &QAbstractItemModel::rowsInserted, this, stale);
    connect(model, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(model, &QAbstractItemModel::rowsMoved, this, stale);
    connect(model, &QAbstractItemModel::columnsInserted, this, stale);
    connect(model, &QAbstractItemModel::columnsRemoved, this, stale);
    connect(model, &QAbstractItemModel::layoutChanged, this, stale);
}

bool TRowSelectionModel::RowsOf(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command,
                                TRows& rows) const
{
    const QAbstractItemModel* itemModel = model();
    const int columns = itemModel ? itemModel->columnCount() : 0;
    if (columns <= 0 && !selection.isEmpty()) return false;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.model() != itemModel || range.parent().isValid()) return false;
        // Qt widens each range to whole rows under Rows.
        if (!(command & Rows) && (range.left() != 0 || range.right() != columns - 1)) return false;
        rows.emplace_back(range.top(), range.bottom());
    }
    rows = Normalized(std::move(rows));
    return true;
}

TRows TRowSelectionModel::Visible() const
{
    return Merged(FRanges, FCurrent, FCurrentCommand);
}

QItemSelection TRowSelectionModel::ToSelection(const TRows& rows) const
{
    QItemSelection selection;
    const int last = model()->columnCount() - 1;
    for (const auto& r : rows) selection.append(QItemSelectionRange(model()->index(r.first, 0), model()->index(r.second, last)));
    return selection;
}

void TRowSelectionModel::SetBase(const TRows& visible)
{
    const QSignalBlocker blocker(this);
    QItemSelectionModel::select(QItemSelection(), Clear);
    if (!visible.empty()) {
        QItemSelectionModel::select(ToSelection(visible), Select);
        QItemSelectionModel::select(QItemSelection(), Select);  // makes them ranges made, none current
    } else if (!FRanges.empty() || !FCurrent.empty()) {
        // Nothing shows, but there is a selection to clear: the base model
        // must not look empty, or clearing would not reach this one. A
        // current range that deselects from nothing shows nothing.
        QItemSelectionModel::select(ToSelection({{0, 0}}), Deselect);
    }
}

void TRowSelectionModel::PutBackQtState()
{
    const QSignalBlocker blocker(this);
    QItemSelectionModel::select(QItemSelection(), Clear);
    if (!FRanges.empty()) {
        QItemSelectionModel::select(ToSelection(FRanges), Select);
        QItemSelectionModel::select(QItemSelection(), Select);
    }
    if (!FCurrent.empty()) QItemSelectionModel::select(ToSelection(FCurrent), (FCurrentCommand & kHow) | Current);
}

void TRowSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
{
    if (model() == nullptr || command == NoUpdate) return;
    TRows rows;
    const SelectionFlags how = command & kHow;
    const bool plain = (command & ~(kHow | Clear | Current | Rows)) == 0 &&
                       (how == 0 || how == Select || how == Deselect || how == Toggle) &&
                       RowsOf(selection, command, rows);
    if (!plain || (!FRowsOnly && !(command & Clear))) {
        if (FRowsOnly) PutBackQtState();
        FRowsOnly = false;
        QItemSelectionModel::select(selection, command);
        return;
    }

    TRows before;
    if (FRowsOnly) {
        before = Visible();
    } else {
        // What the base model holds may be cells: it clears and tells so itself.
        QItemSelectionModel::select(QItemSelection(), Clear);
        FRowsOnly = true;
    }
    // As Qt: Clear empties both; without Current the current ranges join
    // the ranges made; a command that selects, deselects or toggles makes
    // its rows the current ones.
    if (command & Clear) {
        FRanges.clear();
        FCurrent.clear();
    }
    if (!(command & Current)) {
        FRanges = Merged(FRanges, FCurrent, FCurrentCommand);
        FCurrent.clear();
    }
    if (how != 0) {
        FCurrentCommand = command;
        FCurrent = std::move(rows);
    }
    const TRows after = Visible();
    SetBase(after);
    const TRows selected = Combine(after, before, [](bool a, bool b) { return a && !b; });
    const TRows deselected = Combine(before, after, [](bool a, bool b) { return a && !b; });
    if (!selected.empty() || !deselected.empty()) emit selectionChanged(ToSelection(selected), ToSelection(deselected));
}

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
