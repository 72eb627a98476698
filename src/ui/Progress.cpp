#include "ui/Progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "sys/Parallel.h"
#include "ui/Dialogs.h"
#include "ui/Icons.h"
#include "ui/Strings.h"

namespace ui {

namespace {

std::function<int64_t()> GClock;
// When the loop last turned for a progress, and that the value is known:
// work that follows other work goes on counting from there.
int64_t GLastTurn = 0;
bool GTurned = false;
TProgress* GCurrent = nullptr;

int64_t Now()
{
    if (GClock) return GClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Input that could start a command; everything else (painting, timers,
// the window system's own traffic) passes.
bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::function<void(TProgress&, size_t)> TProgress::OnStep;

TProgress::TProgress(QWidget* window, std::string what, size_t total)
    : FWindow(window), FWhat(std::move(what)), FTotal(total), FStart(Now()), FLastTurn(FStart), FOuter(GCurrent)
{
    GCurrent = this;
    // Straight after other long work (a listing, then the saved column),
    // the stretch since the loop last turned counts from that work's turn.
    if (GTurned && GLastTurn <= FStart && FStart - GLastTurn < TurnEvery) FLastTurn = GLastTurn;
    qApp->installEventFilter(this);
}

TProgress::~TProgress()
{
    qApp->removeEventFilter(this);
    delete FDialog;
    if (FBusyCursor) QApplication::restoreOverrideCursor();
    GCurrent = FOuter;
}

void TProgress::SetClock(std::function<int64_t()> clock)
{
    GClock = std::move(clock);
    GTurned = false;
}

TProgress* TProgress::Current()
{
    return GCurrent;
}

std::string TProgress::Text() const
{
    std::string text = FWhat + ": " + std::to_string(FDone);
    if (FTotal > 0) text += " of " + std::to_string(FTotal);
    return text;
}

bool TProgress::Step(size_t done)
{
    FDone = done;
    if (OnStep) OnStep(*this, done);
    // Once cancelled the loop still turns: work that cannot stop at once
    // (the sort of the rows found) goes on calling.
    const int64_t now = Now();
    if (!FCancelled && FDialog == nullptr && now - FStart >= ShowAfter) Show();
    if (now - FLastTurn >= TurnEvery) Turn(now);
    return !FCancelled;
}

void TProgress::RunAside(const std::function<void()>& work)
{
    sys::RunBeside(work, [this] { return Step(FDone); }, 20);
}

void TProgress::RunAsideStepping(const std::function<void(const TAsideStep& step)>& work)
{
    // One request at a time: the work waits for each answer.
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;
    bool answered = false;
    bool answer = true;
    bool finished = false;
    size_t count = FDone;
    std::exception_ptr failure;
    const TAsideStep step = [&](size_t done) {
        std::unique_lock<std::mutex> hold(lock);
        count = done;
        asked = true;
        answered = false;
        changed.notify_all();
        changed.wait(hold, [&] { return answered; });
        return answer;
    };
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                work(step);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> hold(lock);
            finished = true;
            changed.notify_all();
        });
    } catch (const std::system_error&) {
        work([this](size_t done) { return Step(done); });  // no thread to be had: here, as before
        return;
    }
    std::unique_lock<std::mutex> hold(lock);
    while (!finished || asked) {
        changed.wait_for(hold, std::chrono::milliseconds(20), [&] { return finished || asked; });
        const bool request = asked;
        const size_t done = count;
        hold.unlock();
        const bool go = Step(done);
        hold.lock();
        if (request) {
            asked = false;
            answer = go;
            answered = true;
            changed.notify_all();
        }
    }
    hold.unlock();
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void TProgress::Show()
{
    FDialog = new QDialog(FWindow);
    FDialog->setWindowTitle(FWindow ? FWindow->windowTitle() : QString());
    FDialog->setWindowModality(Qt::ApplicationModal);
    FDialog->setWindowFlags(FixedDialogFlags());
    if (FWindow) FDialog->setFont(FWindow->font());
    auto* layout = new QVBoxLayout(FDialog);
    FLabel = new QLabel(ToQString(Text()), FDialog);
    // Room for the longest text the count can come to (the total of, or
    // ten digits where the total is not known), so that no digit is cut
    // as the count grows and the box keeps its size.
    const std::string count = FTotal > 0 ? std::to_string(FTotal) : std::string(10, '0');
    std::string longest = FWhat + ": " + count;
    if (FTotal > 0) longest += " of " + count;
    const int needed = FLabel->fontMetrics().horizontalAdvance(ToQString(longest)) + 2;
    FLabel->setMinimumWidth(std::max(220, needed));
    layout->addWidget(FLabel);
    auto* bar = new QProgressBar(FDialog);
    // A count of unknown end shows as a busy bar.
    bar->setRange(0, FTotal > 0 && FTotal <= INT_MAX ? static_cast<int>(FTotal) : 0);
    bar->setTextVisible(false);
    bar->setObjectName(QStringLiteral("Bar"));
    layout->addWidget(bar);
    auto* buttons = new QDialogButtonBox(FDialog);
    UseStandardIcons(FDialog);
    buttons->setStandardButtons(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // The Cancel button, Esc and the close box all cancel.
    QObject::connect(buttons, &QDialogButtonBox::rejected, FDialog, &QDialog::reject);
    QObject::connect(FDialog, &QDialog::rejected, this, [this] { Cancel(); });
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (FWindow) {
        FDialog->adjustSize();
        CentreOnWindow(FDialog, FWindow);
    }
    FDialog->show();
    if (!FBusyCursor) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        FBusyCursor = true;
    } else {
        // Busy, but the Cancel button can still be pressed.
        QApplication::changeOverrideCursor(Qt::BusyCursor);
    }
}

void TProgress::Turn(int64_t now)
{
    if (!FBusyCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FBusyCursor = true;
    }
    if (FLabel) {
        FLabel->setText(ToQString(Text()));
        if (auto* bar = FDialog->findChild<QProgressBar*>(QStringLiteral("Bar")); bar && bar->maximum() > 0)
            bar->setValue(static_cast<int>(std::min<size_t>(FDone, static_cast<size_t>(bar->maximum()))));
    }
    if (now - FLastTurn > FLongestGap) FLongestGap = now - FLastTurn;
    QApplication::processEvents(QEventLoop::AllEvents);
    FLastTurn = Now();
    GLastTurn = FLastTurn;
    GTurned = true;
}

bool TProgress::eventFilter(QObject* watched, QEvent* event)
{
    if (!IsInput(event->type()) || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (FDialog != nullptr && (widget == FDialog || FDialog->isAncestorOf(widget))) return false;
    // Swallowed; a close request is refused, not granted.
    if (event->type() == QEvent::Close)
        event->ignore();
    else
        event->accept();
    return true;
}

TInputHold::TInputHold()
{
    qApp->installEventFilter(this);
}

TInputHold::~TInputHold()
{
    qApp->removeEventFilter(this);
}

bool TInputHold::eventFilter(QObject* watched, QEvent* event)
{
    if (!IsInput(event->type()) || event->type() == QEvent::Close || !watched->isWidgetType()) return false;
    event->accept();
    return true;
}

}  // namespace ui
