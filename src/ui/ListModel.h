// The rows of a file list: a table model of our own, compact enough for a
// million rows, with the word order the lists are sorted by. It knows
// nothing of selection or of the view that shows it.
#pragma once

#include <QAbstractTableModel>
#include <QBrush>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

// A row as callers see it: caption and sub-items (column 1 onwards).
struct TListRow {
    std::string Caption;                // the name's raw bytes
    std::vector<std::string> SubItems;  // column 1 onwards
};

// Makes the properties text of a file row from its attribute word and age.
using TPropertiesText = std::function<std::string(uint32_t attr, int32_t age)>;

// The rows, kept compact: all captions in one block of bytes, and per row
// only where its caption is, the file's attribute word and age (its
// properties text is made when shown), and the sub-item texts that were
// set one by one. A million rows are freed at once.
class TListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetHeaders(QStringList headers);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetPropertiesText(TPropertiesText format) { FPropertiesText = std::move(format); }

    int Count() const { return static_cast<int>(FRows.size()); }
    std::string_view Caption(int row) const;
    int SubItemCount(int row) const { return FRows[static_cast<size_t>(row)].SubCount; }
    std::string SubItem(int row, int index) const;
    // The word and age a row's properties text is made from; false where
    // the row has no such text (none at all, or one set as a text).
    bool FileOf(int row, uint32_t& attr, int32_t& age) const;
    // Replaces a sub-item that the row has.
    void SetSubItem(int row, int index, std::string text);

    void Clear();
    // Room for rows more rows whose captions take nameBytes in all.
    void Reserve(size_t rows, size_t nameBytes = 0);
    // A row whose sub-item 0 is the properties text of attr and age and
    // whose further sub-items are empty; subItems 0 gives a bare caption.
    void AddFile(std::string_view caption, uint32_t attr, int32_t age, int subItems);
    // A row with the texts given.
    void AddRow(TListRow&& row);
    // The file of a row read afresh: its properties text (sub-item 0, where
    // the row has one) is made from attr and age again.
    void SetFile(int row, uint32_t attr, int32_t age);
    // Puts the rows into name order.
    void SortByName();

    // Rows marked apart from the rest: painted with the brush given and
    // described so to assistive tools, so the mark is not colour alone.
    // A listing leaves no row marked.
    void SetMarkLook(QBrush brush, QString description);
    bool Marked(int row) const { return FRows[static_cast<size_t>(row)].Marked; }
    void SetMarked(int row, bool marked);
    int MarkedCount() const { return FMarkedCount; }

    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void RowsChanged(int first, int last, int column);

private:
    struct TRowData {
        uint64_t Name;         // offset of the caption in FNames
        uint32_t NameLength;
        uint32_t Attr;
        int32_t Age;
        uint8_t SubCount;      // sub-items the row has
        bool Formatted;        // sub-item 0 is the properties text of Attr and Age
        bool Marked;
    };

    QStringList FHeaders;
    std::string FNames;
    std::vector<TRowData> FRows;
    // Texts set one by one: FTexts[i] holds sub-item i of every row once
    // one row has such a text.
    std::vector<std::vector<std::string>> FTexts;
    TPropertiesText FPropertiesText;
    int FMarkedCount = 0;
    QBrush FMarkBrush;
    QString FMarkDescription;
};

// Sorts rows by name: the word order of the file lists. The rows are moved
// into place one by one, never copied as a whole.
void SortRowsByName(std::vector<TListRow>& rows);

}  // namespace ui
