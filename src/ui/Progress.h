// Progress of long work on the window's own thread. The work calls Step
// once per item; between items the event loop runs now and then, so the
// window repaints, and once the work has taken a moment a small window
// shows how far it got with a Cancel button. While it runs the busy
// cursor shows and no input reaches any other window of the program, so
// no other command can start.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/Application.h"

class QDialog;
class QLabel;
class QWidget;

namespace ui {

class TProgress : public QObject {
public:
    // what: the work, as the indicator names it ("Listing files");
    // total: the number of items, 0 when not known beforehand.
    TProgress(QWidget* window, std::string what, size_t total = 0);
    ~TProgress() override;
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    // done items so far; false once the user has cancelled (the loop goes
    // on turning at later calls).
    bool Step(size_t done);
    // Runs work, which must not touch the window or anything it shows, on
    // a thread of its own while this one steps (with the count as it
    // stands) until the work is done, so the loop keeps turning through
    // work that comes in one piece. The work's error goes on from here.
    // Cancel cannot stop the work: ask Cancelled afterwards.
    void RunAside(const std::function<void()>& work);
    // As RunAside, for work that reports how far it got: its step(done),
    // called on the work's thread, waits while this thread calls Step(done)
    // and gives Step's answer, so the work stops where a Cancel lands as
    // it would on this thread. Between those calls the loop goes on
    // turning with the count last reported.
    using TAsideStep = std::function<bool(size_t done)>;
    void RunAsideStepping(const std::function<void(const TAsideStep& step)>& work);
    // As the Cancel button.
    void Cancel() { FCancelled = true; }
    bool Cancelled() const { return FCancelled; }
    // The indicator is on screen.
    bool Shown() const { return FDialog != nullptr; }
    // The text the indicator shows.
    std::string Text() const;
    // The longest stretch so far without the event loop running, in ms.
    int64_t LongestGap() const { return FLongestGap; }

    // The indicator shows after this long; the loop runs at least this often.
    static constexpr int64_t ShowAfter = 300;
    static constexpr int64_t TurnEvery = 50;

    // Test seams: a clock in milliseconds in place of the steady clock
    // (nullptr: the real one), and a hook called at each step, which may
    // press Cancel.
    static void SetClock(std::function<int64_t()> clock);
    static std::function<void(TProgress&, size_t done)> OnStep;
    // The one running now, nullptr when none.
    static TProgress* Current();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show();
    void Turn(int64_t now);

    QPointer<QWidget> FWindow;
    std::string FWhat;
    size_t FTotal;
    size_t FDone = 0;
    bool FCancelled = false;
    bool FBusyCursor = false;
    int64_t FStart;
    int64_t FLastTurn;
    int64_t FLongestGap = 0;
    QDialog* FDialog = nullptr;
    QLabel* FLabel = nullptr;
    TProgress* FOuter;
};

// While it lives, input that could start a command reaches no window of
// the program, as while a TProgress runs: it covers the moment between a
// window showing and the work queued to run there once it is on the
// screen. Nothing runs meanwhile, so a close request passes.
class TInputHold : public QObject {
public:
    TInputHold();
    ~TInputHold() override;
    TInputHold(const TInputHold&) = delete;
    TInputHold& operator=(const TInputHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace ui
