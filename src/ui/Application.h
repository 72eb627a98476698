// The application object: title, modal message boxes, the one error
// display, the guard every handler runs in, and the idle-time hook.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "sys/SysUtils.h"

namespace ui {

// Message box flags and answers, with the values of the Windows call the
// program's texts and tests are written against.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_TYPEMASK = 0x0F;
inline constexpr unsigned MB_ICONMASK = 0xF0;
inline constexpr unsigned MB_DEFMASK = 0xF00;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& title);

    // The window that owns the program's message boxes.
    QWidget* MainWindow() const { return FMainWindow; }
    void SetMainWindow(QWidget* window) { FMainWindow = window; }

    // A modal message box owned by the main window; returns the button
    // pressed (IDOK, IDYES, IDNO, ...). Carriage returns in text are
    // shown as line breaks.
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

    // The error display: ErrorText of the message, titled with the
    // application title, error icon, one OK button.
    void ShowException(const std::string& message);
    // The message as the error display shows it: "." appended when the
    // message is not empty and its last character's code is above ".".
    static std::string ErrorText(const std::string& message);

private:
    std::string FTitle;
    QPointer<QWidget> FMainWindow;
};

// The one application object; exists while a TApplication does.
TApplication& Application();

// Raised where the user cancelled a command (see ui/Progress.h): it ends
// the command as an error would, but the error display shows nothing.
struct ECancelled {};

// Runs handler, handing any error it raises to the error display, so that
// no exception ever unwinds into Qt.
template <class F>
void Guard(F&& handler) noexcept
{
    try {
        std::forward<F>(handler)();
    } catch (const ECancelled&) {
        // Stopped by the user, who needs no message about it.
    } catch (const sys::EError& e) {
        Application().ShowException(e.Message());
    } catch (const std::exception& e) {
        Application().ShowException(e.what());
    }
}

// Connects a signal to a handler that takes no argument, through Guard.
template <class Sender, class Signal, class F>
QMetaObject::Connection Connect(Sender* sender, Signal signal, QObject* context, F handler)
{
    return QObject::connect(sender, signal, context,
                            [handler = std::move(handler)]() mutable { Guard(handler); });
}

// Runs handler whenever the event loop has handled all waiting input and
// is about to wait, while window is visible and enabled and no modal
// window is open. The handler must set properties only when they change.
QMetaObject::Connection ConnectIdle(QWidget* window, std::function<void()> handler);
// True when the idle handler of window would run now.
bool IdleAllowed(const QWidget* window);

}  // namespace ui
