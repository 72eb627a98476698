// Selection gestures on a list of a million rows (ZORVANE_BENCH_ROWS sets
// the number), each timed with the repaint it causes: Select All, Select
// None, Ctrl+A, a click, a Ctrl+click and a Shift+click, on an empty
// selection, on one of a thousand separate ranges made at once and on the
// same made one by one (as Ctrl+clicks make them); and what the idle
// update and Process ask of the selection: the count and every row's flag.
// Target: every selection change within one frame (16 ms).
#include <QApplication>
#include <QItemSelectionModel>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "ui/ListView.h"

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::time_point since)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

// Median of a few runs of step, each after prepare (not timed); the time
// includes handling the events the step posted, the repaint among them.
double Median(ui::TListView& view, const std::function<void()>& prepare, const std::function<void()>& step)
{
    std::vector<double> times;
    for (int run = 0; run < 7; ++run) {
        prepare();
        view.viewport()->repaint();
        QApplication::processEvents();
        const auto start = TClock::now();
        step();
        view.viewport()->repaint();
        QApplication::processEvents();
        times.push_back(Milliseconds(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void ClickRow(ui::TListView& view, int row, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex index = view.model()->index(row, 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, view.visualRect(index).center());
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int count = bench::CountFromEnvironment("ZORVANE_BENCH_ROWS", 1000000);

    ui::TListView view;
    view.SetColumns({{QStringLiteral("Name"), 80}, {QStringLiteral("Properties"), 136}});
    view.resize(363, 150);
    view.show();
    std::printf("Listing %d rows...\n", count);
    view.BeginListing();
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "file%07d.txt", i);
        view.Add(name).SubItems = {"---A 12/14/26 6:26:22 am"};
    }
    view.EndListing();
    QApplication::processEvents();

    const int last = view.Count() - 1;
    auto none = [&] { view.SelectNone(); };
    auto ranges = [&] {
        // A thousand separate ranges of three rows, spread over the list.
        view.SelectNone();
        QItemSelection selection;
        QAbstractItemModel* model = view.model();
        for (int i = 0; i < 1000; ++i) {
            const int top = static_cast<int>(static_cast<long long>(i) * last / 1000);
            selection.select(model->index(top, 0), model->index(std::min(top + 2, last), 1));
        }
        view.selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    auto clicked = [&] {
        // The same thousand ranges made one at a time, as Ctrl+clicks make
        // them: each one joins the ranges made before it.
        view.SelectNone();
        QAbstractItemModel* model = view.model();
        for (int i = 0; i < 1000; ++i) {
            const int top = static_cast<int>(static_cast<long long>(i) * last / 1000);
            view.selectionModel()->select(QItemSelection(model->index(top, 0), model->index(std::min(top + 2, last), 1)),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    };
    auto atTop = [&](const std::function<void()>& then) {
        return [&view, then] {
            then();
            view.scrollToTop();
        };
    };
    auto anchorAndBottom = [&](const std::function<void()>& then) {
        return [&view, then, last] {
            then();
            view.scrollToTop();
            view.selectionModel()->setCurrentIndex(view.model()->index(0, 0), QItemSelectionModel::NoUpdate);
            view.scrollToBottom();
            (void)last;
        };
    };

    struct TResult {
        const char* Name;
        double Empty;
        double Ranges;
        double Clicked;
    };
    std::vector<TResult> results;
    auto row = [&](const char* title, const std::function<void()>& step,
                   const std::function<std::function<void()>(const std::function<void()>&)>& wrap) {
        TResult result{title, Median(view, wrap(none), step), Median(view, wrap(ranges), step),
                       Median(view, wrap(clicked), step)};
        results.push_back(result);
    };
    auto plain = [](const std::function<void()>& prepare) { return prepare; };

    row("Select All", [&] { view.SelectAll(); }, plain);
    row("Select None", [&] { view.SelectNone(); }, plain);
    row("Ctrl+A", [&] { QTest::keyClick(view.viewport(), Qt::Key_A, Qt::ControlModifier); }, plain);
    row("click", [&] { ClickRow(view, 5, Qt::NoModifier); }, atTop);
    row("Ctrl+click", [&] { ClickRow(view, 5, Qt::ControlModifier); }, atTop);
    row("Shift+click, first to last row", [&] { ClickRow(view, last, Qt::ShiftModifier); }, anchorAndBottom);

    // What the idle update and Process ask of the selection.
    long long selected = 0;
    row("count (idle update)", [&] { selected += view.SelCount(); }, plain);
    row("every row's flag (Process)",
        [&] {
            for (int i = 0; i <= last; ++i) selected += view.Selected(i) ? 1 : 0;
        },
        plain);

    std::printf("\n%d rows; median of 7 runs, the repaint included        empty   1000 ranges  1000 one by one\n",
                view.Count());
    double worst = 0;
    for (const TResult& r : results) {
        std::printf("  %-40s %8.2f ms %8.2f ms %8.2f ms\n", r.Name, r.Empty, r.Ranges, r.Clicked);
        if (std::string(r.Name).find('(') == std::string::npos) worst = std::max({worst, r.Empty, r.Ranges, r.Clicked});
    }
    std::printf("slowest selection change %.2f ms (target <= 16 ms)%s\n", worst, selected < 0 ? "!" : "");
    return 0;
}
