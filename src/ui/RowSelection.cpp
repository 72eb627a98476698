#include "ui/RowSelection.h"

#include <QSignalBlocker>

#include <algorithm>
#include <climits>

namespace ui {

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

}  // namespace ui
