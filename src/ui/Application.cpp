#include "ui/Application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>

#include <cassert>

#include <malloc.h>

#include "ui/Dialogs.h"
#include "ui/Icons.h"

namespace ui {

namespace {
TApplication* GApplication = nullptr;
}  // namespace

TApplication::TApplication()
{
    assert(GApplication == nullptr);
    GApplication = this;
    // Small blocks freed go back to the heap at once rather than waiting in
    // the allocator's fast bins. A listing frees a million names; held
    // there, they were all merged at the next large allocation (a paint),
    // which stopped the window for a tenth of a second or more.
    ::mallopt(M_MXFAST, 0);
    if (qApp != nullptr) UseScalableIconTheme();
}

TApplication::~TApplication()
{
    GApplication = nullptr;
}

TApplication& Application()
{
    assert(GApplication != nullptr);
    return *GApplication;
}

void TApplication::SetTitle(const std::string& title)
{
    // Only the program's own windows and boxes show the title: the name
    // the desktop knows the program by is its application id (Desktop.h).
    FTitle = title;
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    return TDialogs::Instance().MessageBox(FMainWindow, text, caption, flags);
}

std::string TApplication::ErrorText(const std::string& message)
{
    // Under a multibyte code page every byte of a multibyte character is
    // above ".", so comparing the last byte is comparing its first.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

void TApplication::ShowException(const std::string& message)
{
    MessageBox(ErrorText(message), FTitle, MB_OK | MB_ICONERROR);
}

bool IdleAllowed(const QWidget* window)
{
    return window->isVisible() && window->isEnabled() && QApplication::activeModalWidget() == nullptr;
}

QMetaObject::Connection ConnectIdle(QWidget* window, std::function<void()> handler)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(window->thread());
    return QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, window,
                            [window, handler = std::move(handler)]() {
                                if (IdleAllowed(window)) Guard(handler);
                            });
}

}  // namespace ui
