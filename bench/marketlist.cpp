// The owner-drawn market list: painting one screen must not grow with the
// number of rows (100 against 100,000 rows), and a header sort of 100,000
// rows by a float column stays within a tenth of a second.
#include "windows/listviewex.h"

#include <QApplication>
#include <QHeaderView>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

namespace {

QApplication* app() {
  static int argc = 1;
  static char name[] = "bench_marketlist";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return a;
}

const ListColumnDef kTable[] = {
    {0, "Symbol", 0, 60}, {5, "Last", 1, 60}, {12, "T", 2, 18},
    {9, "Volume", 1, 70}, {-1, "", 0, 0},
};
const int kDefaults[] = {0, 5, 12, 9, -1};

// A pulse-kind list (it sorts) of n rows with random prices.
void fill(CListViewEx& v, int n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> price(1, 500);
  v.resize(600, 400);
  v.BuildColumns(true, kDefaults);
  for (int i = 0; i < n; i++) {
    ListCell* c = v.NewCells(i);
    c[0].sort_type = LIST_SORT_TEXT;
    snprintf(c[0].value.text, sizeof c[0].value.text, "S%d", i);
    c[1].sort_type = LIST_SORT_FLOAT;
    c[1].value.f = price(rng);
    c[2].sort_type = LIST_SORT_ARROW;
    c[2].arrow_sign = i % 3 - 1;
    int r = v.AppendRow(c);
    v.SetItemText(r, 0, QString::fromLatin1(c[0].value.text));
    v.SetItemText(r, 1, QString::number(double(c[1].value.f), 'f', 2));
    v.SetItemText(r, 3, QString::number(i * 100));
  }
}

void BM_PaintOneScreen(benchmark::State& state) {
  app();
  CListViewEx v(9, kTable, 4);
  fill(v, int(state.range(0)));
  v.show();
  QApplication::processEvents();
  for (auto _ : state) {
    QImage img = v.viewport()->grab().toImage();
    benchmark::DoNotOptimize(img.bits());
  }
}
BENCHMARK(BM_PaintOneScreen)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_SortByFloatColumn(benchmark::State& state) {
  app();
  CListViewEx v(9, kTable, 4);
  fill(v, int(state.range(0)));
  for (auto _ : state) v.SortByColumn(1);  // ascending, descending, ...
}
BENCHMARK(BM_SortByFloatColumn)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
