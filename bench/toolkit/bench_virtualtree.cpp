// Cost of the list-view control's operations with many rows, the way the panel uses them:
// a site row is added under its group's header and moved to the front; rows move to the end
// of another node; the rows are walked sibling by sibling; the visible rows are painted.
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "benchsupport/qtBenchMain.h"
#include "toolkit/virtualtree.h"

namespace {

struct ShownTree {
  TVirtualTree tree;
  TTreeNode* header;
  explicit ShownTree(int rows) {
    tree.resize(400, 600);
    tree.OnGetText = [](TVirtualTree*, TTreeNode*, int, QString& text) { text = "row"; };
    tree.OnAfterCellPaint = [](TVirtualTree*, QPainter* p, TTreeNode*, int, const QRect& r) {
      p->drawText(r.adjusted(30, 3, 0, 0), "example.org/path");
    };
    header = tree.AddChild(nullptr);
    tree.SetExpanded(header, true);
    tree.show();
    for (int i = 0; i < rows; ++i) tree.AddChild(header);
    QCoreApplication::processEvents();
  }
};

// Add a row as the header's last child and move it before the first, as the panel files a site.
void BM_AddSiteRowsAtFront(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    {
      ShownTree t(0);
      state.ResumeTiming();
      for (int i = 0; i < n; ++i) {
        TTreeNode* row = t.tree.AddChild(t.header);
        if (TTreeNode* first = t.header->FirstChild(); first != row)
          t.tree.MoveTo(row, first, amInsertBefore);
      }
      QCoreApplication::processEvents();  // the view's layout
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_AddSiteRowsAtFront)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Move every row, one at a time, to the end of a second node (rows changing part).
void BM_MoveRowsToOtherNode(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ShownTree t(n);
  TTreeNode* other = t.tree.AddChild(nullptr);
  t.tree.SetExpanded(other, true);
  for (auto _ : state) {
    TTreeNode* from = t.header->ChildCount() ? t.header : other;
    TTreeNode* to = from == t.header ? other : t.header;
    while (TTreeNode* row = from->FirstChild()) t.tree.MoveTo(row, to, amAddChildLast);
    QCoreApplication::processEvents();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_MoveRowsToOtherNode)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Walk all rows by sibling with their indexes, after a row was put in front (stale indexes).
void BM_WalkSiblingsWithIndex(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ShownTree t(n);
  long sum = 0;
  for (auto _ : state) {
    t.tree.MoveTo(t.header->LastChild(), t.header, amAddChildFirst);
    for (TTreeNode* row = t.header->FirstChild(); row; row = row->NextSibling()) sum += row->Index();
  }
  benchmark::DoNotOptimize(sum);
  state.SetComplexityN(n);
}
BENCHMARK(BM_WalkSiblingsWithIndex)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Paint the visible rows with owner drawing.
void BM_PaintVisibleRows(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ShownTree t(n);
  QImage image(t.tree.viewport()->size(), QImage::Format_ARGB32);
  for (auto _ : state) t.tree.viewport()->render(&image);
  state.SetComplexityN(n);
}
BENCHMARK(BM_PaintVisibleRows)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunWidgetBenchmarks(argc, argv); }
