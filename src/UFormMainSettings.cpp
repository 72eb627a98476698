// What the window remembers between runs: its place and size, the lists'
// column widths and the texts of its edits, in the settings file.
#include "UFormMain.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include <string>

#include "UKelmidApps.h"
#include "sys/IniFiles.h"
#include "ui/Application.h"

namespace {

std::string WindowSection()
{
    return StripVersion(ui::Application().Title()) + " Window";
}

std::string LastSection()
{
    return StripVersion(ui::Application().Title()) + " Last";
}

struct TTextKey {
    const char* Key;
    QLineEdit* TFormMain::*Edit;
};

const TTextKey kTextKeys[] = {
    {"SaveFolder", &TFormMain::edSaveFolder},     {"SaveMask", &TFormMain::edSaveMask},
    {"SaveSaveAs", &TFormMain::edSaveSaveAs},     {"RestoreFolder", &TFormMain::edRestoreFolder},
    {"RestoreMask", &TFormMain::edRestoreMask},   {"RestoreFrom", &TFormMain::edRestoreFrom},
};

}  // namespace

void TFormMain::ReadSettings()
{
    const sys::TIniFile ini(IniFileName);
    const std::string window = WindowSection();
    // Each value is a move or resize of its own, so the size limits apply.
    // A value equal to the present one is left alone: while the window is
    // being shown its frame is not known yet, and moving it to where it
    // seems to be would shift it by the frame.
    // Unstored values are the designed ones, not the window's present
    // ones, which a scale other than 1 may have rounded.
    FPlacing = true;
    const int left = ini.ReadInteger(window, "Left", kDesignedPosition.x());
    const int top = ini.ReadInteger(window, "Top", kDesignedPosition.y());
    const int outerWidth = width() + kDesignedFrame.width();
    const int newWidth = ini.ReadInteger(window, "Width", outerWidth);
    if (newWidth != outerWidth) resize(newWidth - kDesignedFrame.width(), height());
    const int outerHeight = height() + kDesignedFrame.height();
    const int newHeight = ini.ReadInteger(window, "Height", outerHeight);
    if (newHeight != outerHeight) resize(width(), newHeight - kDesignedFrame.height());
    // A remembered place that does not fit the screen the window opens on
    // (another screen since, another scale) is moved onto it, and the size
    // shrunk only where it must; what is stored stays as it was until the
    // user moves or resizes the window.
    FRemembered = QRect(left, top, newWidth, newHeight);
    const QRect remembered(left, top, width() + kDesignedFrame.width(), height() + kDesignedFrame.height());
    const QRect placed = FitOnScreen(remembered);
    if (placed.size() != remembered.size())
        resize(placed.width() - kDesignedFrame.width(), placed.height() - kDesignedFrame.height());
    // Left and Top are the frame's, and the position goes last: a resize
    // hands the window system the inner position again. Before the window
    // is first mapped its frame is not known, so the window system is told
    // to put the frame there; placing the inner window there instead moved
    // the window up by the title bar and left by the border at every run.
    if (placed.left() != x() || placed.top() != y()) {
        move(placed.topLeft());
        if (QWindow* handle = windowHandle(); handle != nullptr) handle->setFramePosition(placed.topLeft());
    }
    FPlaced = Frame();
    FPlacedScale = devicePixelRatioF();
    FUserPlaced = false;
    FPlacing = false;
    for (int i = 0; i < lvSaveList->ColumnCount(); ++i)
        lvSaveList->SetColumnWidth(i, ini.ReadInteger(window, "SaveColumn" + std::to_string(i), lvSaveList->ColumnWidth(i)));
    for (int i = 0; i < lvRestoreList->ColumnCount(); ++i)
        lvRestoreList->SetColumnWidth(
            i, ini.ReadInteger(window, "RestoreColumn" + std::to_string(i), lvRestoreList->ColumnWidth(i)));

    const std::string last = LastSection();
    for (const TTextKey& key : kTextKeys) {
        QLineEdit* edit = this->*key.Edit;
        SetText(edit, ini.ReadString(last, key.Key, Text(edit)));
    }
    if (OnSettingsRead) OnSettingsRead();
}

QRect TFormMain::Frame() const
{
    return QRect(x(), y(), width() + kDesignedFrame.width(), height() + kDesignedFrame.height());
}

void TFormMain::NoteGeometryChange(bool fromWindowSystem)
{
    // Before the start-up sequence has placed the window, and while it
    // does, the moves are the program's own.
    if (!FShown || FPlacing || !isVisible()) return;
    const QRect frame = Frame();
    if (frame == FPlaced) return;
    // Until the window first shows, the window system is still putting it
    // where it was placed, its frame about it (at a scale other than 1
    // rounded to the screen's pixels): a move or resize it reports then is
    // not the user's, while one asked for in code stands for the user's
    // (the program's own are those above). A change of scale (another screen,
    // another font DPI) moves and resizes the window in Qt's pixels while
    // it stays where it was.
    const QWindow* handle = windowHandle();
    if ((fromWindowSystem && (handle == nullptr || !handle->isExposed())) || devicePixelRatioF() != FPlacedScale) {
        FPlaced = frame;
        FPlacedScale = devicePixelRatioF();
        return;
    }
    FUserPlaced = true;
}

QRect TFormMain::FitOnScreen(const QRect& frame) const
{
    // The screen the window opens on: the one under its middle, else under
    // any of its corners, else the primary one.
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    for (const QPoint corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()})
        if (screen == nullptr) screen = QGuiApplication::screenAt(corner);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return frame;
    const QRect area = screen->availableGeometry();
    const QSize least = minimumSize() + kDesignedFrame;
    QRect fitted = frame;
    if (fitted.width() > area.width()) fitted.setWidth(std::max(area.width(), least.width()));
    if (fitted.height() > area.height()) fitted.setHeight(std::max(area.height(), least.height()));
    if (fitted.right() > area.right()) fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom()) fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left()) fitted.moveLeft(area.left());
    if (fitted.top() < area.top()) fitted.moveTop(area.top());
    return fitted;
}

void TFormMain::WriteSettings()
{
    // One replace of the file holds the whole step; a value that cannot be
    // written is refused after all the others are.
    sys::TIniFile ini(IniFileName);
    ini.BeginUpdate();
    const std::string window = WindowSection();
    // Minimized or maximized, the size last stored in the normal state stays.
    if ((windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0) {
        // Not moved or resized by the user: the remembered place stays.
        const QRect frame = FUserPlaced || !FRemembered.isValid() ? Frame() : FRemembered;
        ini.EraseSection(window);
        ini.WriteInteger(window, "Left", frame.left());
        ini.WriteInteger(window, "Top", frame.top());
        ini.WriteInteger(window, "Width", frame.width());
        ini.WriteInteger(window, "Height", frame.height());
    }
    for (int i = 0; i < lvSaveList->ColumnCount(); ++i)
        ini.WriteInteger(window, "SaveColumn" + std::to_string(i), lvSaveList->ColumnWidth(i));
    for (int i = 0; i < lvRestoreList->ColumnCount(); ++i)
        ini.WriteInteger(window, "RestoreColumn" + std::to_string(i), lvRestoreList->ColumnWidth(i));

    const std::string last = LastSection();
    ini.EraseSection(last);
    for (const TTextKey& key : kTextKeys) ini.WriteString(last, key.Key, Text(this->*key.Edit));
    ini.EndUpdate();
}
