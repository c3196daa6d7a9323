// What the clip list's grid and the sidebar's group animation cost, each against the plain Qt work
// it wraps, measured in the same run:
//   - one visible 800 x 600 page of a 2,000-photo grid at full quality, and while resizing (fast
//     photos), against QPainter::drawImage of the same images into the same rectangles at full
//     quality (targets: at most 2x and at most 0.5x);
//   - one animation step of a check-box group expanding in a 40-row sidebar (the group's row and
//     inner list move, the sidebar restacks), against setGeometry of the same 40 rows (target: at
//     most 2x).
// Prints the ratios and the load average after the table.

#include "controls/GroupSideBarItems.h"
#include "controls/KTAnimationManager.h"
#include "controls/KTDarkButton.h"
#include "controls/SideBarKeys.h"
#include "controls/SideBarKinds.h"
#include "controls/ThumbGrid.h"

#include <QApplication>
#include <QPainter>

#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

constexpr int kPhotos = 2000;
const QRect kPage(0, 1250, 800, 600); // a page in the middle of the grid

QList<QImage> photos()
{
    static QList<QImage> list = [] {
        QList<QImage> sources;
        for (int i = 0; i < 16; ++i) {
            QImage image(i % 2 ? 640 : 360, i % 2 ? 360 : 640, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 22, 180, 200));
            sources << image;
        }
        QList<QImage> all;
        for (int i = 0; i < kPhotos; ++i)
            all << sources[i % 16]; // implicitly shared copies
        return all;
    }();
    return list;
}

void renderPage(ThumbGrid& grid, QImage& target)
{
    QPainter painter(&target);
    grid.render(&painter, QPoint(), QRegion(kPage));
}

void BM_GridPageFullQuality(benchmark::State& state)
{
    ThumbGrid grid;
    grid.resize(800, 10);
    grid.setPhotosArray(photos());
    grid.updateGridAndFrame();
    QImage target(800, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        renderPage(grid, target);
}
BENCHMARK(BM_GridPageFullQuality)->Unit(benchmark::kMicrosecond);

void BM_GridPageResizing(benchmark::State& state)
{
    ThumbGrid grid;
    grid.resize(800, 10);
    grid.setPhotosArray(photos());
    grid.updateGridAndFrame();
    grid.beginLiveResize();
    QImage target(800, 600, QImage::Format_ARGB32_Premultiplied);
    renderPage(grid, target); // builds the fast photos once
    for (auto _ : state)
        renderPage(grid, target);
    grid.endLiveResize();
}
BENCHMARK(BM_GridPageResizing)->Unit(benchmark::kMicrosecond);

void BM_AnchorDrawImagePage(benchmark::State& state)
{
    ThumbGrid grid;
    grid.resize(800, 10);
    grid.setPhotosArray(photos());
    grid.updateGridAndFrame();
    std::vector<std::pair<QRectF, QImage>> cells;
    const auto range = grid.photoIndexRangeForRect(QRectF(kPage));
    for (quint32 i = range->first; i <= range->second; ++i)
        cells.emplace_back(grid.photoRectForIndex(i).translated(0, -kPage.y()), grid.photoAtIndex(i));
    QImage target(800, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const auto& [rect, image] : cells)
            painter.drawImage(rect, image);
    }
}
BENCHMARK(BM_AnchorDrawImagePage)->Unit(benchmark::kMicrosecond);

struct Sidebar : ListViewDataSource {
    QList<SideBarItemPtr> items;
    int numberOfRowsInListView(ListView*) override { return int(items.size()); }
    ListViewDataItem* listViewObjectValueForListRow(ListView*, int row) override { return items[row].get(); }
};

void makeSidebar(Sidebar& sidebar, ListView& list)
{
    registerBuiltinSideBarKinds();
    for (int i = 0; i < 39; ++i)
        sidebar.items << SideBarItem::sideBarItemOfType("SliderItem", {{SideBarItemNameKey, QString::number(i)}});
    SideBarItemPtr group = SideBarItem::sideBarItemOfType("CheckBoxGroupItem", {{SideBarItemNameKey, "Group"}});
    auto* g = static_cast<CheckBoxGroupSideBarItem*>(group.get());
    for (int i = 0; i < 4; ++i)
        g->registerParameterOfType("SliderItem", {{SideBarItemNameKey, QString::number(i)}});
    sidebar.items.insert(3, group);
    list.resize(270, 10);
    list.setDataSource(&sidebar);
    list.setExpandToFitContents(true);
    list.reloadList();
}

void BM_GroupAnimationStep(benchmark::State& state)
{
    Sidebar sidebar;
    ListView list;
    makeSidebar(sidebar, list);
    auto* group = static_cast<CheckBoxGroupSideBarItem*>(sidebar.items[3].get());
    // The user switches the group on: its own animation starts; its frames are driven here.
    group->checkBox()->click();
    KTAnimationManager* animation = group->groupAnimation();
    if (!animation) {
        state.SkipWithError("the group did not start its animation");
        return;
    }
    qreal v = 0.3;
    for (auto _ : state) {
        animation->step(v);
        v = v < 0.5 ? 0.7 : 0.3;
    }
    animation->stopAnimation();
    list.setDataSource(nullptr);
}
BENCHMARK(BM_GroupAnimationStep)->Unit(benchmark::kMicrosecond);

void BM_AnchorSetGeometry40Rows(benchmark::State& state)
{
    Sidebar sidebar;
    ListView list;
    makeSidebar(sidebar, list);
    int shift = 20;
    for (auto _ : state) {
        int y = 0;
        for (const SideBarItemPtr& item : sidebar.items) {
            RowView* row = item->view();
            row->setGeometry(0, y + shift, 270, row->height());
            y += row->height() + 2;
        }
        shift = shift == 20 ? 40 : 20;
    }
    list.setDataSource(nullptr);
}
BENCHMARK(BM_AnchorSetGeometry40Rows)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.iterations > 0)
                perIteration[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

void printRatio(const RatioReporter& r, const char* name, const char* anchor, double target)
{
    const auto a = r.perIteration.find(name);
    const auto b = r.perIteration.find(anchor);
    if (a == r.perIteration.end() || b == r.perIteration.end() || b->second <= 0)
        return;
    const double ratio = a->second / b->second;
    std::printf("%-28s / %-28s = %6.2fx (target <= %.1fx) %s\n", name, anchor, ratio, target,
                ratio <= target ? "ok" : "OVER");
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printRatio(reporter, "BM_GridPageFullQuality", "BM_AnchorDrawImagePage", 2.0);
    printRatio(reporter, "BM_GridPageResizing", "BM_AnchorDrawImagePage", 0.5);
    printRatio(reporter, "BM_GroupAnimationStep", "BM_AnchorSetGeometry40Rows", 2.0);
    orvane::bench::printLoadAverage();
    return 0;
}
