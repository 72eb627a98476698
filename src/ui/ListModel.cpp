/*
 * Serves a table from three stores: one byte string of captions, a small record per row that
 * points into it, and text columns grown on demand. A view asks data(), which takes column 0 from
 * the caption and column n from sub-item n - 1, either made from the row's attribute word and age
 * or read from the text columns. Adding, changing, clearing and sorting rows emit no signal, so
 * the caller has to announce them through BeginReset and EndReset or RowsChanged.
 */
#include "ui/ListModel.h"

#include <algorithm>
#include <numeric>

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
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::ForegroundRole || role == Qt::AccessibleDescriptionRole) {
        if (!Marked(index.row())) return {};
        if (role == Qt::ForegroundRole) return FMarkBrush;
        return FMarkDescription;
    }
    if (role != Qt::DisplayRole) return {};
    if (index.column() == 0) return DisplayName(Caption(index.row()));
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

void TListModel::SetMarkLook(QBrush brush, QString description)
{
    FMarkBrush = std::move(brush);
    FMarkDescription = std::move(description);
    if (FMarkedCount > 0) RowsChanged(0, Count() - 1, -1);
}

// An unchanged mark returns early, which keeps FMarkedCount equal to the number of marked rows.
void TListModel::SetMarked(int row, bool marked)
{
    TRowData& r = FRows[static_cast<size_t>(row)];
    if (r.Marked == marked) return;
    r.Marked = marked;
    FMarkedCount += marked ? 1 : -1;
}

void TListModel::RowsChanged(int first, int last, int column)
{
    // An empty range, such as 0 to -1 from a model without rows, has no cells to announce. A
    // negative column stands for all columns.
    if (first > last) return;
    emit dataChanged(index(first, column < 0 ? 0 : column),
                     index(last, column < 0 ? columnCount() - 1 : column), {Qt::DisplayRole});
}

std::string_view TListModel::Caption(int row) const
{
    const TRowData& r = FRows[static_cast<size_t>(row)];
    // The view points into FNames, so it holds only until captions are added or cleared; sorting
    // leaves the bytes alone.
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
    // The column may not exist yet, or its texts may stop before this row; both read as empty.
    if (column < FTexts.size() && at < FTexts[column].size()) return FTexts[column][at];
    return {};
}

bool TListModel::FileOf(int row, uint32_t& attr, int32_t& age) const
{
    const TRowData& r = FRows[static_cast<size_t>(row)];
    if (!r.Formatted || r.SubCount == 0) return false;
    attr = r.Attr;
    age = r.Age;
    return true;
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
        // Setting row 2 of five rows first makes three texts, the first two empty; rows 3 and 4
        // have none until they are set.
        texts.resize(at + 1);
    }
    texts[at] = std::move(text);
    // From here on the stored text wins over the properties text, until SetFile turns Formatted
    // back on.
    if (index == 0) FRows[at].Formatted = false;
}

void TListModel::Clear()
{
    // Swapping with empty containers gives the memory back, which clear() would keep as capacity.
    std::string().swap(FNames);
    std::vector<TRowData>().swap(FRows);
    std::vector<std::vector<std::string>>().swap(FTexts);
    FMarkedCount = 0;
}

void TListModel::Reserve(size_t rows, size_t nameBytes)
{
    FRows.reserve(FRows.size() + rows);
    FNames.reserve(FNames.size() + nameBytes);
}

void TListModel::AddFile(std::string_view caption, uint32_t attr, int32_t age, int subItems)
{
    // The offset is the size of FNames before the caption is appended, so the record has to come
    // first.
    FRows.push_back(TRowData{FNames.size(), static_cast<uint32_t>(caption.size()), attr, age,
                             static_cast<uint8_t>(subItems), subItems > 0, false});
    FNames += caption;
}

void TListModel::SetFile(int row, uint32_t attr, int32_t age)
{
    TRowData& r = FRows[static_cast<size_t>(row)];
    r.Attr = attr;
    r.Age = age;
    r.Formatted = r.SubCount > 0;
}

void TListModel::AddRow(TListRow&& row)
{
    AddFile(row.Caption, 0, 0, static_cast<int>(row.SubItems.size()));
    // AddFile flags a row with sub-items as formatted; left so, an empty first text would show as
    // the properties text of 0 and 0.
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
    // With order {1, 2, 0} on {c, a, b}, c is held, a moves to place 0, b to place 1, and c fills
    // place 2, where the cycle closes. Each place visited gets its own index in order, so the
    // outer loop skips it later; this uses order up, hence the copy.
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
    // The order is complete before any row moves, since Caption reads FRows. The caption bytes
    // stay put: each offset travels with its record.
    const std::vector<uint32_t> order = NameOrder(FRows.size(), [this](size_t i) { return Caption(static_cast<int>(i)); });
    ApplyOrder(FRows, order);
    for (std::vector<std::string>& texts : FTexts) {
        if (texts.empty()) continue;
        // A column may be shorter than the rows, while ApplyOrder can reach any row's index.
        texts.resize(FRows.size());
        ApplyOrder(texts, order);
    }
}

void SortRowsByName(std::vector<TListRow>& rows)
{
    ApplyOrder(rows, NameOrder(rows.size(), [&rows](size_t i) -> const std::string& { return rows[i].Caption; }));
}

}  // namespace ui
