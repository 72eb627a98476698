// Selection of whole rows in a flat list, kept as row intervals so that a
// gesture costs the same at any number of rows and ranges. It follows Qt's
// own selection model in what it reports, and serves any flat model.
#pragma once

#include <QItemSelectionModel>

#include <utility>
#include <vector>

namespace ui {

// The selection model of a flat list selected by whole rows. Qt's own
// merges each new range with every old one, and compares old and new range
// by range to tell what changed: with a thousand separate ranges a single
// Shift+click takes longer than a frame. This one keeps what Qt keeps (the
// ranges made so far, the current ranges and their command) as sorted row
// intervals, applies each change to them as Qt does, and hands the base
// model only the result, one flat list of ranges, so that it has nothing
// to merge; what changed is told as row intervals. A change that is not of
// whole rows goes to the base model as it stands (with what Qt would hold
// put back first), until the next one that clears the selection.
class TRowSelectionModel : public QItemSelectionModel {
public:
    explicit TRowSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr);

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;

    // Rows first to last, both included, sorted, apart and not adjacent.
    using TRows = std::vector<std::pair<int, int>>;

private:
    bool RowsOf(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command, TRows& rows) const;
    TRows Visible() const;
    QItemSelection ToSelection(const TRows& rows) const;
    // The base model holds the rows shown, and nothing to merge.
    void SetBase(const TRows& visible);
    // The base model holds what Qt would: the ranges and the current ones.
    void PutBackQtState();

    bool FRowsOnly = true;  // the state below is the selection
    TRows FRanges;
    TRows FCurrent;
    QItemSelectionModel::SelectionFlags FCurrentCommand = QItemSelectionModel::NoUpdate;
};

}  // namespace ui
