// The window's long-running work: listing a folder into a page, filling
// the saved column, saving the selected rows and restoring them. Each runs
// on the window's thread under a progress indicator with Cancel, handing
// the core a part at a time so the loop turns between parts; the commands
// that start them are in UFormMain.cpp.
#include "UFormMain.h"

#include <vector>

#include "FileProps.h"
#include "FolderListing.h"
#include "RestoreFile.h"
#include "UDlgRestore.h"
#include "sys/SysUtils.h"
#include "ui/Application.h"
#include "ui/Progress.h"
#include "ui/Strings.h"

// Lists the files of folder that match mask into list through the core's
// listing, which skips everything that is not a file. An error ends the
// listing at that entry, whose row keeps its name only; the rows present
// are shown in name order and the error goes on. listing records where
// the rows came from, and whether they are all there.
void TFormMain::RefreshList(ui::TListView* list, TListing& listing, const std::string& folder,
                            const std::string& mask, bool savedColumn)
{
    listing = TListing{folder, mask, false, {}};
    list->BeginListing();
    struct TEndListing {
        ui::TListView* List;
        ~TEndListing() { List->EndListing(); }
    } endListing{list};

    std::vector<TListedFile> files;
    const int subItems = savedColumn ? 2 : 1;
    size_t done = 0;
    // The rows go in in slices, with the loop turning between them; each
    // file's name is freed once its row holds it, so the rows never take
    // twice their room.
    const int64_t utcOffset = sys::CurrentUtcOffsetSeconds();
    auto fill = [&](ui::TProgress& progress) {
        done = files.size();
        size_t nameBytes = 0;
        for (const TListedFile& file : files) nameBytes += file.Name.size();
        list->ReserveFiles(files.size(), nameBytes);
        for (size_t i = 0; i < files.size(); ++i) {
            TListedFile& file = files[i];
            list->AddFile(file.Name, file.Attr, file.Age, file.Read ? subItems : 0);
            // A time without an age shows as the saved column shows it.
            if (file.Read && !file.HasAge) {
                list->SetSubItem(list->Count() - 1, 0, FilePropertiesText(file, utcOffset));
                listing.NoAge[list->Count() - 1] = TShownProperties{file.Attr, false, 0, file.Time};
            }
            std::string().swap(file.Name);
            if (i % 4096 == 4095) progress.Step(done);
        }
        std::vector<TListedFile>().swap(files);
    };
    // Cancelled, the listing ends as a failure would, keeping the rows found.
    ui::TProgress progress(list->window(), "Listing files");
    bool complete = false;
    try {
        // The count shown is of the files found, not of the entries
        // looked at ("." and "..", folders and names the mask refuses).
        // While the files are sorted beside the loop their number stays.
        // The folder is read on a thread of its own, so that nothing the
        // listing does between two reports (the rows growing, the sort)
        // holds the window still; each report waits for the window's step.
        progress.RunAsideStepping([&](const ui::TProgress::TAsideStep& step) {
            complete = ListFolder(folder, mask, files, [&](size_t) { return step(files.size()); });
        });
        done = files.size();
    } catch (...) {
        fill(progress);  // the rows read before the failure, and the failing one
        throw;
    }
    fill(progress);
    // The rows shown (the view lays out all of them) while the indicator
    // still keeps the loop turning.
    list->EndListing();
    progress.Step(done);
    if (!complete || progress.Cancelled()) throw ui::ECancelled();
    listing.Complete = true;
}

void TFormMain::RefreshSaveList()
{
    RefreshList(lvSaveList, FSaveListing, Text(edSaveFolder), ui::ToBytes(edSaveMask->text()), false);
}

void TFormMain::RefreshRestoreList()
{
    FSavedColumn = TSavedColumn{false, true, 0};  // new rows, their column not filled yet
    RefreshList(lvRestoreList, FRestoreListing, Text(edRestoreFolder), ui::ToBytes(edRestoreMask->text()), true);
}

void TFormMain::ShowSavedProperties()
{
    lvRestoreList->BeginUpdate();
    struct TEndUpdate {
        ui::TListView* List;
        ~TEndUpdate() { List->EndUpdate(); }
    } endUpdate{lvRestoreList};
    // The loop turns between rows now and then. Cancelled, the fill stops
    // at that row as a failing lookup would: the rows above show their new
    // texts, the rows below keep theirs, and the command ends there.
    ui::TProgress progress(this, "Looking up saved properties", static_cast<size_t>(lvRestoreList->Count()));
    const int64_t utcOffset = sys::CurrentUtcOffsetSeconds();
    FSavedColumn = TSavedColumn{false, true, 0};
    for (int i = 0; i < lvRestoreList->Count(); ++i) {
        FSavedColumn.StoppedAt = i;
        if (!progress.Step(static_cast<size_t>(i))) throw ui::ECancelled();
        const std::string& name = lvRestoreList->Caption(i);
        std::optional<std::string> text;
        TSavedList::TSaved saved;
        try {
            saved = FSavedList->Saved(name);
            text = SavedPropertiesText(saved, utcOffset);
        } catch (const sys::EError& e) {
            // The record's line: where its lookup fails, else the record
            // itself (whose age has no text).
            FSavedColumn.Cancelled = false;
            int line = FSavedList->FailingLine(name);
            const int id = FSavedList->RecordOf(name);
            if (line < 0 && id >= 0) line = FSavedList->RecordLine(static_cast<size_t>(id));
            throw EShown(line < 0 ? sys::DisplayName(e.Message()) : BadRecordMessage(e.Message(), line));
        }
        lvRestoreList->SetSubItem(i, 1, text ? std::move(*text) : std::string("N/A"));
        JudgeRestoreRow(i, saved, utcOffset);
    }
    FMissingRecords = MissingRecords(*FSavedList, static_cast<size_t>(lvRestoreList->Count()),
                                     [this](size_t row) { return lvRestoreList->Caption(static_cast<int>(row)); });
    FSavedColumn = TSavedColumn{};
}

bool TFormMain::RestoreRowShown(int row, TShownProperties& shown) const
{
    if (lvRestoreList->SubItemCount(row) == 0) return false;
    if (const auto noAge = FRestoreListing.NoAge.find(row); noAge != FRestoreListing.NoAge.end()) {
        shown = noAge->second;
        return true;
    }
    shown.HasAge = true;
    return lvRestoreList->FileOf(row, shown.Attr, shown.Age);
}

void TFormMain::JudgeRestoreRow(int row, const TSavedList::TSaved& saved, int64_t utcOffsetSeconds)
{
    TShownProperties current;
    lvRestoreList->SetMarked(row, RestoreRowShown(row, current) && SavedPropertiesDiffer(current, saved, utcOffsetSeconds));
}

std::string TFormMain::BadRecordMessage(const std::string& message, int line) const
{
    return ui::TApplication::ErrorText(sys::DisplayName(message)) + "\r" +
           sys::Format("List file \"%s\", line %d", sys::DisplayName(FSavedListPath).c_str(), line + 4);
}

std::string TFormMain::RestoreRowsRefusal() const
{
    if (!FRestoreListing.Complete)
        return "The list of files is incomplete: its listing did not run to its end. Nothing was restored.\r"
               "List the files again (\"->\") to restore them.";
    if (!FSavedColumn.Complete && FSavedColumn.Cancelled)
        return "The \"Saved Properties\" column is incomplete: looking up the saved properties was cancelled. "
               "Nothing was restored.\r"
               "List the files again (\"->\") or load the list file again to restore them.";
    return std::string();
}

void TFormMain::SaveProperties()
{
    const std::string saveAs = Text(edSaveSaveAs);
    if (sys::FileExists(saveAs)) {
        const std::string question = sys::Format("\"%s\" already exists.\r\rOverwrite?", saveAs.c_str());
        if (ui::Application().MessageBox(question, "Warning", ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
            return;
    }

    // The records go to a new file beside the target as they are made;
    // the target is replaced only once every one is made, so a file that
    // cannot be read, or Cancel, leaves the old list file as it was.
    // Worker threads read the files and make the records a batch at a
    // time; between batches the window's loop runs.
    // The rows' own files: in the folder they were listed from.
    const std::string& folder = FSaveListing.Folder;
    {
        // Gone, with its indicator and busy cursor, before the message shows.
        ui::TProgress progress(this, "Reading the selected files", static_cast<size_t>(lvSaveList->SelCount()));
        size_t done = 0;
        TListFileWriter writer(saveAs, ui::Application().Title(), [&progress, &done] { return progress.Step(done); });
        TRecordMaker maker(folder);
        constexpr size_t kBatch = 1024;  // rows read between two turns of the loop
        std::vector<std::string> names(kBatch);
        std::vector<std::string_view> views;
        views.reserve(kBatch);
        std::string text;
        const int count = lvSaveList->Count();
        for (int i = 0; i < count;) {
            if (!progress.Step(done)) throw ui::ECancelled();
            views.clear();
            for (; i < count && views.size() < kBatch; ++i) {
                if (!lvSaveList->Selected(i)) continue;
                std::string& name = names[views.size()];
                name = lvSaveList->Caption(i);
                views.push_back(name);
            }
            text.clear();
            maker.Append(views, text);
            writer.Add(text);
            done += views.size();
        }
        if (!writer.Commit()) throw ui::ECancelled();
    }

    ui::Application().MessageBox(sys::Format("Attributes and age of the files are saved in \"%s\".", saveAs.c_str()),
                                 "Information", ui::MB_OK | ui::MB_ICONINFORMATION);
}

void TFormMain::RestoreProperties()
{
    // Process acts only on saved values the rows show.
    if (const std::string refusal = RestoreRowsRefusal(); !refusal.empty()) throw EShown(refusal);
    const int choice = ExecuteRestoreDialog();
    if (choice == -1) return;
    const TRestoreWhat what = choice == 0 ? TRestoreWhat::Both : choice == 1 ? TRestoreWhat::Attrs : TRestoreWhat::Age;

    // The rows' own files: in the folder they were listed from.
    const std::string folder = FRestoreListing.Folder;
    bool cancelled = false;
    int restored = 0;
    int skipped = 0;
    // Cancelled, the restore stops after the file in hand and says how far it got.
    auto progress = std::make_unique<ui::TProgress>(this, "Restoring the selected files",
                                                    static_cast<size_t>(lvRestoreList->SelCount()));
    constexpr size_t kPart = 4096;
    // Every selected row's record is looked up before the first file is
    // touched: a bad one ends the command with nothing restored, its
    // message followed by the list's line it stands on. Nor is any file
    // touched when a selected row lies below the one where the column's
    // fill stopped at its record's failure: such a row does not show the
    // loaded list.
    for (int row = 0, looked = 0; row < lvRestoreList->Count() && !cancelled; ++row) {
        if (!lvRestoreList->Selected(row)) continue;
        if (++looked % kPart == 0) cancelled = !progress->Step(0);
        const std::string& name = lvRestoreList->Caption(row);
        try {
            FSavedList->Saved(name);
        } catch (const sys::EError& e) {
            progress.reset();
            throw EShown(BadRecordMessage(e.Message(), FSavedList->FailingLine(name)));
        }
        if (!FSavedColumn.Complete && row > FSavedColumn.StoppedAt) {
            progress.reset();
            throw EShown(sys::Format("The \"Saved Properties\" column does not show the loaded list below \"%s\", "
                                     "where looking up the saved properties stopped. Nothing was restored.",
                                     sys::DisplayName(lvRestoreList->Caption(FSavedColumn.StoppedAt)).c_str()));
        }
    }
    // The selected rows' saved values are looked up a part at a time, in
    // the list's order, and each part restored together.
    std::vector<TRestoreEntry> entries;
    std::vector<int> entryRows;  // the row of each entry
    std::vector<char> entryDiffers;  // whether the restore changes what the entry's row shows
    size_t filesChanged = 0;
    const int64_t utcOffset = sys::CurrentUtcOffsetSeconds();
    std::vector<int> changed;    // rows whose files the restore may have changed
    std::string failure;
    bool failed = false;
    size_t handled = 0;
    const auto step = [&](size_t index) {
        cancelled = !progress->Step(handled + index);
        return !cancelled;
    };
    // A file that fails stops the restore there; its error shows once the
    // rows are read afresh.
    const auto after = [&](size_t, const std::string* message) {
        if (message == nullptr) return true;
        failure = *message;
        failed = true;
        return false;
    };
    // Should the restore end part way, by an error or Cancel, the files it
    // went through show what they hold now before anything else shows; the
    // selection stays.
    for (int row = 0; row < lvRestoreList->Count() && !cancelled && !failed;) {
        entries.clear();
        entryRows.clear();
        entryDiffers.clear();
        for (; row < lvRestoreList->Count() && entries.size() < kPart; ++row) {
            if (!lvRestoreList->Selected(row)) continue;
            const std::string& name = lvRestoreList->Caption(row);
            const TSavedList::TSaved saved = FSavedList->Saved(name);
            // A row with no record (a word below 1 among them) gets an
            // entry without one, which is skipped.
            TRestoreEntry& entry = entries.emplace_back();
            entry.Name = name;
            if (saved.HasRecord()) {
                entry.SavedAttr = static_cast<uint32_t>(saved.Attr);
                entry.SavedAge = saved.Age;
                entry.HasTime = saved.HasTime;
                entry.SavedTime = saved.Time;
            }
            entryRows.push_back(row);
            TShownProperties current;
            entryDiffers.push_back(RestoreRowShown(row, current) && SavedPropertiesDiffer(current, saved, utcOffset, what));
        }
        size_t done = 0;
        try {
            done = RestoreFiles(folder, entries, what, step, after);
        } catch (...) {
            changed.insert(changed.end(), entryRows.begin(), entryRows.end());
            progress.reset();
            ReReadRestoreRows(changed);
            throw;
        }
        for (size_t i = 0; i < done; ++i) {
            if (!entries[i].HasRecord()) {
                ++skipped;
                continue;
            }
            changed.push_back(entryRows[i]);
            if (failed && i + 1 == done) continue;
            ++restored;
            if (entryDiffers[i]) ++filesChanged;
        }
        handled += done;
    }
    progress.reset();

    if (failed || cancelled) ReReadRestoreRows(changed);
    if (failed) throw sys::EError(failure);

    std::string message = "Attributes and/or age of the files has been restored.\r" + ChangedFilesText(filesChanged);
    if (cancelled)
        message = sys::Format("Restoring was cancelled after %d of the selected files had been restored.", restored);
    if (restored == 0 && skipped > 0 && !cancelled)
        message = "None of the selected files has saved properties; nothing was restored.";
    else if (skipped > 0)
        message += sys::Format("\r\r%d of the selected files have no saved properties and were left unchanged.", skipped);
    ui::Application().MessageBox(message, "Information", ui::MB_OK | ui::MB_ICONINFORMATION);
    if (cancelled) return;

    // Complete: the rows are listed again from where they came from.
    FSavedColumn = TSavedColumn{false, true, 0};
    RefreshList(lvRestoreList, FRestoreListing, FRestoreListing.Folder, FRestoreListing.Mask, true);
    ShowSavedProperties();
}

void TFormMain::ReReadRestoreRows(const std::vector<int>& rows) noexcept
{
    if (rows.empty()) return;
    struct TRead {
        TFolderReader::TValues Values;
        bool Ok = false;
    };
    // Runs on the way to the restore's own message: a failure here leaves
    // the rows as they were and adds no message of its own.
    try {
        std::vector<TRead> reads(rows.size());
        {
            // The files are read beside the loop; the rows' names stay
            // where they are meanwhile, since no input reaches the window.
            std::vector<std::string_view> names;
            names.reserve(rows.size());
            for (const int row : rows) names.push_back(lvRestoreList->CaptionView(row));
            ui::TProgress progress(this, "Reading the restored files", rows.size());
            const TFolderReader reader(FRestoreListing.Folder);
            progress.RunAside([&] {
                for (size_t i = 0; i < names.size(); ++i)
                    reads[i].Ok = reader.TryRead(names[i], reads[i].Values) == TFolderReader::TFailure::None;
            });
        }
        const int64_t utcOffset = sys::CurrentUtcOffsetSeconds();
        lvRestoreList->BeginUpdate();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (lvRestoreList->SubItemCount(rows[i]) == 0) continue;  // a row without properties keeps none
            const TFolderReader::TValues& values = reads[i].Values;
            if (reads[i].Ok && values.HasAge)
                lvRestoreList->SetFile(rows[i], values.Attr, values.Age);
            else if (reads[i].Ok)
                lvRestoreList->SetSubItem(rows[i], 0, TimePropertiesText(values.Attr, values.Time, utcOffset));
            else
                lvRestoreList->SetSubItem(rows[i], 0, std::string());  // the file cannot be read now
            if (reads[i].Ok && !values.HasAge)
                FRestoreListing.NoAge[rows[i]] = TShownProperties{values.Attr, false, 0, values.Time};
            else
                FRestoreListing.NoAge.erase(rows[i]);
            try {
                JudgeRestoreRow(rows[i], FSavedList->Saved(lvRestoreList->Caption(rows[i])), utcOffset);
            } catch (const sys::EError&) {
                lvRestoreList->SetMarked(rows[i], false);
            }
        }
        lvRestoreList->EndUpdate();
    } catch (...) {
    }
}
