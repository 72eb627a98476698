#include "GuiTestUtil.h"

#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace guitest {

TScriptedDialogs::TScriptedDialogs() : FBefore(ui::TDialogs::SetInstance(this)) {}

TScriptedDialogs::~TScriptedDialogs()
{
    ui::TDialogs::SetInstance(FBefore);
}

int TScriptedDialogs::MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                                 unsigned flags)
{
    const bool shown = owner && owner->windowHandle() && owner->windowHandle()->isVisible();
    Boxes.push_back({text, caption, flags, shown});
    Log.push_back("box");
    if (!BoxAnswers.empty()) {
        const int answer = BoxAnswers.front();
        BoxAnswers.pop_front();
        return answer;
    }
    if ((flags & ui::MB_TYPEMASK) == ui::MB_OK) return ui::IDOK;
    ADD_FAILURE() << "unexpected question: " << text;
    return ui::IDCANCEL;
}

bool TScriptedDialogs::ExecuteFileDialog(QWidget*, ui::TFileDialogSpec& dialog)
{
    FileDialogs.push_back(dialog);
    Log.push_back("file");
    if (FileAnswers.empty()) {
        ADD_FAILURE() << "unexpected file dialog";
        return false;
    }
    const std::optional<std::string> answer = FileAnswers.front();
    FileAnswers.pop_front();
    if (!answer) return false;
    dialog.FileName = *answer;
    return true;
}

bool TScriptedDialogs::BrowseForFolder(QWidget*, const std::string& title, std::string& folder)
{
    Folders.push_back({title, folder});
    Log.push_back("folder");
    if (FolderAnswers.empty()) {
        ADD_FAILURE() << "unexpected folder picker";
        return false;
    }
    const std::optional<std::string> answer = FolderAnswers.front();
    FolderAnswers.pop_front();
    if (!answer) return false;
    folder = *answer;
    return true;
}

int TScriptedDialogs::ShowModal(QDialog& dialog)
{
    Log.push_back("modal");
    if (ModalAnswers.empty()) {
        ADD_FAILURE() << "unexpected dialog " << dialog.objectName().toStdString();
        return QDialog::Rejected;
    }
    std::function<int(QDialog&)> answer = std::move(ModalAnswers.front());
    ModalAnswers.pop_front();
    return answer(dialog);
}

void TScriptedDialogs::OpenDocument(const std::string& path)
{
    Opened.push_back(path);
}

std::vector<std::string> Captions(const ui::TListView& list)
{
    std::vector<std::string> result;
    for (int i = 0; i < list.Count(); ++i) result.push_back(list.Caption(i));
    return result;
}

std::vector<std::string> SubItemsOf(const ui::TListView& list, const std::string& caption)
{
    for (int i = 0; i < list.Count(); ++i)
        if (list.Caption(i) == caption) return list.Row(i).SubItems;
    ADD_FAILURE() << "no row " << caption;
    return {};
}

}  // namespace guitest
