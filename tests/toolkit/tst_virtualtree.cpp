// Tests of the list-view control: its node tree and item model, expansion, walking, geometry,
// owner drawing, mouse, keys and drag and drop. Runs on Qt's offscreen platform.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "toolkit/virtualtree.h"

namespace {

// A tree with a node per label; the user data of a node is its label's number.
struct LabelledTree {
  // Declared before modelTester on purpose: members are built in declaration order, and the
  // tester's initializer calls tree->model(), so the tree must already exist. The unique_ptr owns
  // the tree and frees it with the fixture.
  std::unique_ptr<TVirtualTree> tree = std::make_unique<TVirtualTree>();
  // Checks the item model's contract after every change a test makes.
  QAbstractItemModelTester modelTester{tree->model(),
                                       QAbstractItemModelTester::FailureReportingMode::QtTest};
  // Label to node. The tests add to it through Add and erase from it themselves when they delete
  // nodes. Label 0 is reserved for the top level throughout, so real labels start at 1.
  std::map<int, TTreeNode*> byLabel;

  LabelledTree() {
    // Every node's text is its label, read back from the user data pointer; a node added with
    // label 12 shows "12". Tests that need other text replace this callback.
    tree->OnGetText = [](TVirtualTree*, TTreeNode* n, int, QString& text) {
      text = QString::number(static_cast<int>(reinterpret_cast<intptr_t>(n->Data())));
    };
  }
  TTreeNode* Add(int label, int parentLabel = 0, TVTNodeAttachMode mode = amAddChildLast) {
    // A parent label of 0 gives a null parent, which is the top level. Any other label must
    // already be in byLabel, or at() throws. For the sibling modes the tree treats this node as
    // the sibling to insert next to, not as the parent.
    TTreeNode* parent = parentLabel ? byLabel.at(parentLabel) : nullptr;
    TTreeNode* n = tree->InsertNode(parent, mode, reinterpret_cast<void*>(intptr_t(label)));
    // A repeated label would overwrite the earlier entry, so callers use distinct labels.
    byLabel[label] = n;
    return n;
  }
  // Uses at() rather than operator[], so an unknown label throws instead of quietly adding a null
  // entry.
  TTreeNode* operator[](int label) const { return byLabel.at(label); }
  static int Label(const TTreeNode* n) {
    // A null node maps to 0, the same value as the top level. Label(n->Parent()) of a top-level
    // node therefore compares equal to the reference's parent 0.
    return n ? static_cast<int>(reinterpret_cast<intptr_t>(n->Data())) : 0;
  }
  // The labels of the children of parentLabel (0: the top level), in order.
  std::vector<int> Children(int parentLabel = 0) const {
    std::vector<int> out;
    // GetFirstChild with null yields the first top-level node; each sibling link is then followed
    // to the end.
    for (TTreeNode* c = tree->GetFirstChild(parentLabel ? byLabel.at(parentLabel) : nullptr); c;
         c = c->NextSibling())
      out.push_back(Label(c));
    return out;
  }
  void Show(int width = 300, int height = 200) {
    tree->resize(width, height);
    tree->show();
    // Waits until the window is exposed, so layout, painting and geometry queries such as
    // visualRect and GetNodeAt see real sizes.
    QVERIFY(QTest::qWaitForWindowExposed(tree.get()));
  }
};

}  // namespace

// Each private slot runs as one test; a slot ending in _data supplies the rows for the slot of the
// same name, which reads them with QFETCH.
class TstVirtualTree : public QObject {
  Q_OBJECT

 private slots:
  void modelKeepsStructureAndPersistentIndexes();
  void attachModesAndMoves_data();
  void attachModesAndMoves();
  void childAtAndPartitionPoint_data();
  void childAtAndPartitionPoint();
  void deleteFreesSubtreeChildrenFirst();
  void expandCollapseNotifications();
  void expandedStateSurvivesChildlessPeriod();
  void visibleWalkSkipsCollapsed_data();
  void visibleWalkSkipsCollapsed();
  void nodeAtPointAfterScrolling();
  void scrollIntoViewShowsTheWholeRow_data();
  void scrollIntoViewShowsTheWholeRow();
  void perNodeHeights();
  void ownerDrawHookPaintsEachCell();
  void ownerDrawnRowsLeaveOutTheTreesOwnPainting();
  void ownerDrawnRowsStillShowTheSelectedAndTheFocusedRow();
  void columnsAndCallbackColumn();
  void dropDeliversTextAndUrls();
  void refusedDragGetsNoDrop();
  void keyboardNavigation();
  void keyDownCanSwallowKey();
  void mouseClickDoubleClickAndLeave();
  void dragStartsOnlyWhenAllowed();
  void sortKeepsPersistentIndexes();
};

// A long random run of adds, moves and deletes, checked after every step against a plain
// reference of the structure; the model tester watches every notification.
void TstVirtualTree::modelKeepsStructureAndPersistentIndexes() {
  LabelledTree t;
  // The expected structure. An entry is made lazily the first time a label gets a child, and
  // forget erases it again, so the check loop below visits exactly the live parents, including
  // ones whose children have all gone.
  std::map<int, std::vector<int>> ref;  // parent label (0 = top) -> children labels
  std::map<int, int> parentOf;
  // Persistent indexes are kept for every third label. They must follow the node through moves and
  // sorts, and become invalid when it is deleted.
  std::map<int, QPersistentModelIndex> persistent;
  // A fixed seed makes every run draw the same steps, so a failing step can be reproduced.
  std::mt19937 rng(20261212);
  int nextLabel = 1;
  // Picks a random live label, with 0 (the top level) as an extra choice when allowTop is set.
  // byLabel is ordered by key, so the same seed gives the same picks. Callers without allowTop
  // need a non-empty tree; the branch conditions below ensure this.
  auto pick = [&](bool allowTop) {
    std::vector<int> labels;
    if (allowTop) labels.push_back(0);
    for (auto& [label, node] : t.byLabel) labels.push_back(label);
    return labels[std::uniform_int_distribution<std::size_t>(0, labels.size() - 1)(rng)];
  };
  // True when ancestor is label itself or lies on its parent chain. The loop stops on reaching 0,
  // the top level, before looking it up.
  auto isInside = [&](int label, int ancestor) {
    for (int p = label; p; p = parentOf[p])
      if (p == ancestor) return true;
    return false;
  };
  // Mirrors the four attach modes on the reference. Child modes insert under the target itself;
  // sibling modes insert under the target's parent, at the target or one past it. Example: with
  // kids {11, 12, 13}, inserting 20 after 12 yields {11, 12, 20, 13}.
  auto refInsert = [&](int label, int target, TVTNodeAttachMode mode) {
    const bool child = mode == amAddChildFirst || mode == amAddChildLast;
    const int parent = child ? target : parentOf[target];
    auto& kids = ref[parent];
    auto where = kids.end();
    if (mode == amAddChildFirst) where = kids.begin();
    if (mode == amInsertBefore) where = std::find(kids.begin(), kids.end(), target);
    if (mode == amInsertAfter) where = std::find(kids.begin(), kids.end(), target) + 1;
    kids.insert(where, label);
    parentOf[label] = parent;
  };
  // std::function is used so the lambda can call itself. It removes a whole subtree, children
  // first, from the reference and from byLabel, so later picks never return a deleted label.
  std::function<void(int)> forget = [&](int label) {
    for (int c : ref[label]) forget(c);
    ref.erase(label);
    parentOf.erase(label);
    t.byLabel.erase(label);
  };

  t.Show();  // a shown view lays out and paints between the steps
  // The largest node count reached, checked after the run so the random walk cannot pass while
  // staying trivially small.
  std::size_t maxNodes = 0;
  // A paint target for rendering now and then, so the paint code runs against a tree that keeps
  // changing shape.
  QImage image(t.tree->viewport()->size(), QImage::Format_ARGB32);
  for (int step = 0; step < 1500; ++step) {
    // Out of eleven values, one toggles expansion, six add, three move and one deletes. Adds are
    // also forced while fewer than three nodes exist, so the tree grows over the run and moves and
    // deletes always have nodes to work on.
    const int op = std::uniform_int_distribution<int>(0, 10)(rng);
    if (op == 10 && !t.byLabel.empty()) {  // expand or collapse
      TTreeNode* n = t[pick(false)];
      t.tree->SetExpanded(n, !n->Expanded());
      // The node's own flag and the view's idea of expansion must agree right after each toggle.
      QCOMPARE(t.tree->isExpanded(t.tree->IndexOf(n)), n->Expanded());
    } else if (op < 6 || t.byLabel.size() < 3) {  // add, at one of the four places
      const int target = pick(true);
      // With the top level as target, the draw is limited to the upper two values. refInsert
      // treats those as the child modes, since a sibling mode needs a real node to stand beside.
      const auto mode = static_cast<TVTNodeAttachMode>(
          std::uniform_int_distribution<int>(target ? 0 : 2, 3)(rng));
      const int label = nextLabel++;
      t.Add(label, target, mode);
      refInsert(label, target, mode);
      // Taken right after the insert, so the index starts out valid and every later step tests
      // that it follows its node.
      if (label % 3 == 0) persistent[label] = QPersistentModelIndex(t.tree->IndexOf(t[label]));
    } else if (op < 9) {  // move
      const int source = pick(false);
      const int target = pick(true);
      const auto mode = static_cast<TVTNodeAttachMode>(
          std::uniform_int_distribution<int>(target ? 0 : 2, 3)(rng));
      // MoveTo is called even for moves the tree must refuse. The reference changes only when the
      // move is legal, so a refused move has to leave the tree unchanged for the checks to pass.
      t.tree->MoveTo(t[source], target ? t[target] : nullptr, mode);
      const int newParent =
          (mode == amAddChildFirst || mode == amAddChildLast) ? target : parentOf[target];
      // A move is illegal onto itself, or when the new parent is the source or lies inside its
      // subtree, which would make a cycle. Example: source 1 with child 12, target 12 as last
      // child, gives a new parent chain 12 → 1 that contains 1, so the move is refused. The
      // explicit source != target test covers sibling modes, where the new parent is the source's
      // own parent.
      if (source != target && !isInside(newParent, source)) {
        // The source leaves its old list before refInsert searches for the target, so positions
        // are those after removal. With {11, 12, 13}, moving 11 before 13 gives {12, 13} and then
        // {12, 11, 13}.
        auto& from = ref[parentOf[source]];
        from.erase(std::find(from.begin(), from.end(), source));
        refInsert(source, target, mode);
      }
    } else {  // delete
      const int victim = pick(false);
      // DeleteNode takes the whole subtree with it, which forget mirrors on the reference.
      t.tree->DeleteNode(t[victim]);
      // Done before forget, because forget erases parentOf[victim], which is needed here.
      auto& from = ref[parentOf[victim]];
      from.erase(std::find(from.begin(), from.end(), victim));
      forget(victim);
    }

    // Structure, indexes and the model agree with the reference.
    for (auto& [parent, kids] : ref) {
      QCOMPARE(t.Children(parent), kids);
      const QModelIndex parentIndex = parent ? t.tree->IndexOf(t[parent]) : QModelIndex();
      QCOMPARE(t.tree->model()->rowCount(parentIndex), int(kids.size()));
      for (std::size_t i = 0; i < kids.size(); ++i) {
        TTreeNode* n = t[kids[i]];
        QCOMPARE(n->Index(), int(i));
        QCOMPARE(LabelledTree::Label(n->Parent()), parent);
        QCOMPARE(t.tree->NodeOf(t.tree->model()->index(int(i), 0, parentIndex)), n);
      }
    }
    // Deleted labels must have invalid persistent indexes and are dropped from the map. Live ones
    // must still name the same node, at its current row.
    for (auto it = persistent.begin(); it != persistent.end();) {
      if (!t.byLabel.count(it->first)) {
        QVERIFY(!it->second.isValid());
        it = persistent.erase(it);
        continue;
      }
      QCOMPARE(t.tree->NodeOf(it->second), t[it->first]);
      QCOMPARE(it->second.row(), t[it->first]->Index());
      ++it;
    }
    // TotalCount counts nodes at every depth, hidden ones included, so it matches the number of
    // labels the test holds.
    QCOMPARE(t.tree->TotalCount(), int(t.byLabel.size()));
    // Only every fiftieth step is rendered, which keeps the run short while still painting many
    // different shapes.
    if (step % 50 == 0) t.tree->viewport()->render(&image);
    maxNodes = std::max(maxNodes, t.byLabel.size());
  }
  QVERIFY(maxNodes > 200);  // the run reached a tree of some size
  // The view shows exactly the nodes whose ancestors are all expanded, in walking order.
  std::vector<TTreeNode*> walked, shown;
  // Walks the nodes as the tree sees them, then the rows as the view sees them through indexBelow.
  // The two lists must match node for node.
  for (TTreeNode* n = t.tree->GetFirstVisible(); n; n = t.tree->GetNextVisible(n)) walked.push_back(n);
  for (QModelIndex i = t.tree->model()->index(0, 0); i.isValid(); i = t.tree->indexBelow(i))
    shown.push_back(t.tree->NodeOf(i));
  QCOMPARE(shown, walked);
  // Only nodes with children are compared against the view; expandedStateSurvivesChildlessPeriod
  // covers a childless node's flag.
  for (auto& [label, n] : t.byLabel)
    if (n->ChildCount() > 0) QCOMPARE(t.tree->isExpanded(t.tree->IndexOf(n)), n->Expanded());
  std::vector<TTreeNode*> back;
  // Walking backwards from the last visible node and reversing the result must give the same list
  // as the forward walk.
  for (TTreeNode* n = t.tree->GetLastVisible(); n; n = t.tree->GetPreviousVisible(n)) back.push_back(n);
  std::reverse(back.begin(), back.end());
  QCOMPARE(back, walked);
}

void TstVirtualTree::attachModesAndMoves_data() {
  // Start: top level 1 2 3; 1 holds 11 12 13.
  QTest::addColumn<int>("source");
  QTest::addColumn<int>("target");
  QTest::addColumn<int>("mode");
  // For example, "1 2 3|12 11 13" means the top level is unchanged and 11 now sits between 12 and
  // 13. Children of other nodes are not part of the string.
  QTest::addColumn<QString>("expected");  // "top | children of 1"
  QTest::newRow("before, same parent, forward") << 11 << 13 << int(amInsertBefore) << "1 2 3|12 11 13";
  QTest::newRow("after, same parent, backward") << 13 << 11 << int(amInsertAfter) << "1 2 3|11 13 12";
  QTest::newRow("after last sibling") << 11 << 13 << int(amInsertAfter) << "1 2 3|12 13 11";
  QTest::newRow("onto its own place") << 12 << 11 << int(amInsertAfter) << "1 2 3|11 12 13";
  // 12 goes under 3, so it disappears from 1's children; 3's own children do not appear in the
  // expected string.
  QTest::newRow("first child of other") << 12 << 3 << int(amAddChildFirst) << "1 2 3|11 13";
  QTest::newRow("up to the top level") << 13 << 2 << int(amInsertBefore) << "1 13 2 3|11 12";
  // Target 0 becomes a null parent, so amAddChildLast appends to the top level.
  QTest::newRow("top level, last") << 1 << 0 << int(amAddChildLast) << "2 3 1|11 12 13";
  // 12 is inside 1, so making 1 its child would form a cycle. The expected string is the unchanged
  // start.
  QTest::newRow("into own child refused") << 1 << 12 << int(amAddChildLast) << "1 2 3|11 12 13";
  QTest::newRow("onto itself refused") << 2 << 2 << int(amInsertBefore) << "1 2 3|11 12 13";
}

void TstVirtualTree::attachModesAndMoves() {
  QFETCH(int, source);
  QFETCH(int, target);
  QFETCH(int, mode);
  QFETCH(QString, expected);
  LabelledTree t;
  for (int label : {1, 2, 3}) t.Add(label);
  for (int label : {11, 12, 13}) t.Add(label, 1);
  // Target 0 is passed as a null node, meaning the top level, as in Add.
  t.tree->MoveTo(t[source], target ? t[target] : nullptr, static_cast<TVTNodeAttachMode>(mode));
  auto join = [](const std::vector<int>& v) {
    QStringList s;
    for (int x : v) s << QString::number(x);
    return s.join(' ');
  };
  QCOMPARE(join(t.Children(0)) + "|" + join(t.Children(1)), expected);
}

void TstVirtualTree::childAtAndPartitionPoint_data() {
  QTest::addColumn<int>("count");
  // Zero, one and two cover the edge cases. A thousand makes the search-cost check below
  // meaningful.
  for (int count : {0, 1, 2, 50, 1000}) QTest::addRow("%d children", count) << count;
}

// Children labelled 1 .. count under one node, added at random places that keep the labels in
// order, so that their tree of positions is built by rotations of every kind.
void TstVirtualTree::childAtAndPartitionPoint() {
  QFETCH(int, count);
  LabelledTree t;
  // count + 1 lies outside the child labels 1 .. count, so the holder's label cannot collide with
  // them.
  const int holderLabel = count + 1;
  TTreeNode* holder = t.Add(holderLabel);
  std::vector<int> labels(static_cast<std::size_t>(count));
  std::iota(labels.begin(), labels.end(), 1);
  // The shuffle is seeded with count, so each data row repeats the same insertion order.
  std::shuffle(labels.begin(), labels.end(), std::mt19937(static_cast<unsigned>(count)));
  std::vector<int> placed;
  for (int label : labels) {
    // placed stays sorted. lower_bound finds the first placed label above the new one, and the new
    // node goes just before that node, or last when there is none. Example: with placed {2, 5},
    // label 3 goes before 5, giving children 2 3 5.
    const auto at = std::lower_bound(placed.begin(), placed.end(), label);
    if (at == placed.end())
      t.Add(label, holderLabel);
    else
      t.Add(label, *at, amInsertBefore);
    placed.insert(at, label);
  }
  QCOMPARE(holder->ChildCount(), count);
  for (int i = 0; i < count; ++i) QCOMPARE(LabelledTree::Label(holder->ChildAt(i)), i + 1);
  // Both positions one past either end must give null rather than a node.
  QVERIFY(!holder->ChildAt(-1));
  QVERIFY(!holder->ChildAt(count));
  for (int limit : {0, 1, count / 2, count, count + 1}) {
    int asked = 0;
    // The predicate holds for a leading run of children (labels up to limit). The result is the
    // length of that run, capped at the child count. With 50 children: limit 25 gives 25, and
    // limit 51 gives 50.
    const int point = holder->PartitionPoint([&](TTreeNode* child) {
      ++asked;
      return LabelledTree::Label(child) <= limit;
    });
    QCOMPARE(point, std::min(limit, count));
    // Not a walk over the children: a few of them are asked about.
    if (count == 1000) QVERIFY2(asked < 100, qPrintable(QString::number(asked)));
  }
}

void TstVirtualTree::deleteFreesSubtreeChildrenFirst() {
  LabelledTree t;
  t.Add(1);
  t.Add(2, 1);
  t.Add(3, 2);
  t.Add(4, 1);
  t.Add(5);
  std::vector<int> freed;
  // Records the order in which nodes are freed. The tree is 1 { 2 { 3 }, 4 }, 5, so deleting 1
  // must free every descendant before its parent: 3, 2, 4 and then 1.
  t.tree->OnFreeNode = [&](TVirtualTree*, TTreeNode* n) { freed.push_back(LabelledTree::Label(n)); };
  // Focus sits inside the subtree about to go, so the test can check that focus is moved off the
  // freed node.
  t.tree->SetFocusedNode(t[4]);
  t.tree->DeleteNode(t[1]);
  QCOMPARE(freed, (std::vector<int>{3, 2, 4, 1}));
  QCOMPARE(t.tree->TotalCount(), 1);
  QCOMPARE(t.tree->GetFirst(), t[5]);
  QVERIFY(t.tree->FocusedNode() != t[4]);  // no dangling focus
  freed.clear();
  // Clear frees what is left, here only 5, through the same callback.
  t.tree->Clear();
  QCOMPARE(freed, std::vector<int>{5});
  QCOMPARE(t.tree->GetFirst(), nullptr);
  QCOMPARE(t.tree->TotalCount(), 0);
}

void TstVirtualTree::expandCollapseNotifications() {
  LabelledTree t;
  t.Add(1);
  t.Add(2, 1);
  t.Show();
  std::vector<QString> log;
  bool allowCollapse = true;
  // allowed arrives as true, and this handler leaves it so. Expanding is therefore never vetoed
  // here.
  t.tree->OnExpanding = [&](TVirtualTree*, TTreeNode* n, bool& allowed) {
    QVERIFY(!n->Expanded());  // asked before the change
    log.push_back("expanding " + QString::number(LabelledTree::Label(n)));
    QVERIFY(allowed);
  };
  t.tree->OnCollapsing = [&](TVirtualTree*, TTreeNode* n, bool& allowed) {
    QVERIFY(n->Expanded());
    log.push_back("collapsing " + QString::number(LabelledTree::Label(n)));
    // The flag is set per call, so one collapse can be vetoed and a later one allowed.
    allowed = allowCollapse;
  };
  t.tree->SetExpanded(t[1], true);
  QVERIFY(t.tree->IsExpanded(t[1]));
  QVERIFY(t.tree->isExpanded(t.tree->IndexOf(t[1])));
  // Repeating the current state must not call the handler; the final log shows only one expanding
  // entry.
  t.tree->SetExpanded(t[1], true);  // no change, no notification
  allowCollapse = false;
  // Vetoed, yet the handler still ran, which is why the log holds two collapsing entries.
  t.tree->SetExpanded(t[1], false);  // vetoed
  QVERIFY(t.tree->IsExpanded(t[1]));
  QVERIFY(t.tree->isExpanded(t.tree->IndexOf(t[1])));
  allowCollapse = true;
  t.tree->SetExpanded(t[1], false);
  QVERIFY(!t.tree->IsExpanded(t[1]));
  QVERIFY(!t.tree->isExpanded(t.tree->IndexOf(t[1])));
  QCOMPARE(log, (std::vector<QString>{"expanding 1", "collapsing 1", "collapsing 1"}));

  // A click on the expand button and a double click go through the notifications too.
  log.clear();
  // With root decoration on, a top-level row gets an expand button in the indentation left of its
  // cell. Half the indentation to the left of the cell's left edge lands on that button.
  t.tree->setRootIsDecorated(true);
  const QRect cell = t.tree->visualRect(t.tree->IndexOf(t[1]));
  QTest::mouseClick(t.tree->viewport(), Qt::LeftButton, {},
                    QPoint(cell.left() - t.tree->indentation() / 2, cell.center().y()));
  QVERIFY(t.tree->IsExpanded(t[1]));
  // A double click on the cell itself toggles the now expanded node back.
  QTest::mouseDClick(t.tree->viewport(), Qt::LeftButton, {}, cell.center());
  QVERIFY(!t.tree->IsExpanded(t[1]));
  // Exactly one notification per toggle, from the button and from the double click alike.
  QCOMPARE(log, (std::vector<QString>{"expanding 1", "collapsing 1"}));
}

void TstVirtualTree::expandedStateSurvivesChildlessPeriod() {
  LabelledTree t;
  t.Add(1);
  t.Show();
  // The flag is kept even though there is nothing to show yet.
  t.tree->SetExpanded(t[1], true);  // no children yet
  QVERIFY(t.tree->IsExpanded(t[1]));
  t.Add(2, 1, amAddChildFirst);
  // A valid display rect means the row is laid out, so the first child appears under its already
  // expanded parent without another SetExpanded.
  QVERIFY(t.tree->GetDisplayRect(t[2]).isValid());  // shown at once
  t.tree->DeleteNode(t[2]);
  // Losing the only child does not clear the flag.
  QVERIFY(t.tree->IsExpanded(t[1]));
  t.Add(3);
  t.Add(4, 3);
  // Moving a node into it shows the child just as adding one does. The node's former parent 3 was
  // never expanded and stays collapsed.
  t.tree->MoveTo(t[4], t[1], amAddChildLast);  // a move brings the first child
  QVERIFY(t.tree->GetDisplayRect(t[4]).isValid());
  QVERIFY(!t.tree->IsExpanded(t[3]));
}

void TstVirtualTree::visibleWalkSkipsCollapsed_data() {
  // 1 (expanded) { 2 (collapsed) { 3 { 4 } }, 5 (expanded) { 6 } }, 7 (collapsed) { 8 }, 9
  QTest::addColumn<int>("from");
  // Label 0 in the expected columns means no node.
  QTest::addColumn<int>("next");
  QTest::addColumn<int>("previous");
  QTest::newRow("into expanded") << 1 << 2 << 0;
  QTest::newRow("over collapsed") << 2 << 5 << 1;
  // 4 is hidden. Its next visible node is the first visible one after the hidden region, and its
  // previous one is the nearest visible node above it, here 2.
  QTest::newRow("hidden grandchild") << 4 << 5 << 2;
  QTest::newRow("hidden child") << 3 << 5 << 2;
  QTest::newRow("into second") << 5 << 6 << 2;
  QTest::newRow("leaves subtree") << 6 << 7 << 5;
  QTest::newRow("collapsed top") << 7 << 9 << 6;
  QTest::newRow("hidden under top") << 8 << 9 << 7;
  QTest::newRow("last") << 9 << 0 << 7;
}

void TstVirtualTree::visibleWalkSkipsCollapsed() {
  QFETCH(int, from);
  QFETCH(int, next);
  QFETCH(int, previous);
  LabelledTree t;
  t.Add(1);
  t.Add(2, 1);
  t.Add(3, 2);
  t.Add(4, 3);
  t.Add(5, 1);
  t.Add(6, 5);
  t.Add(7);
  t.Add(8, 7);
  t.Add(9);
  t.tree->SetExpanded(t[1], true);
  // 3's flag is set, but its parent 2 stays collapsed, so 3 and 4 remain out of view.
  t.tree->SetExpanded(t[3], true);  // inside collapsed 2: still hidden
  t.tree->SetExpanded(t[5], true);
  QCOMPARE(LabelledTree::Label(t.tree->GetNextVisible(t[from])), next);
  QCOMPARE(LabelledTree::Label(t.tree->GetPreviousVisible(t[from])), previous);
  QCOMPARE(LabelledTree::Label(t.tree->GetLastVisible()), 9);
  // Exactly the nodes with a collapsed ancestor count as not fully visible: 3 and 4 under 2, and 8
  // under 7.
  QCOMPARE(t.tree->IsFullyVisible(t[from]), from != 3 && from != 4 && from != 8);
}

void TstVirtualTree::nodeAtPointAfterScrolling() {
  LabelledTree t;
  // With every row 20 pixels high, positions convert to rows by dividing by 20.
  t.tree->SetDefaultNodeHeight(20);
  for (int i = 1; i <= 200; ++i) t.Add(i);
  t.Show(300, 200);
  QCOMPARE(LabelledTree::Label(t.tree->GetNodeAt(5, 5)), 1);
  // Two rows lie above node 3, so its top is 2 × 20 = 40.
  QCOMPARE(t.tree->GetNodeTop(t[3]), 40);
  // The scroll bar works in pixels here, so 1000 skips 1000 / 20 = 50 rows.
  t.tree->verticalScrollBar()->setValue(1000);  // 50 rows down
  // After skipping 50 rows, y 5 falls in row 51, and y 45 in the third row shown, 53.
  QCOMPARE(LabelledTree::Label(t.tree->GetNodeAt(5, 5)), 51);
  QCOMPARE(LabelledTree::Label(t.tree->GetNodeAt(250, 45)), 53);  // x is not looked at
  QCOMPARE(t.tree->GetNodeTop(t[53]), 40);
  // Tops are viewport coordinates, so a row scrolled past lies above 0.
  QCOMPARE(t.tree->GetNodeTop(t[1]), -20 * 50);
  t.tree->ScrollIntoView(t[200]);
  QCOMPARE(t.tree->GetNodeAt(5, t.tree->viewport()->height() - 1), t[200]);
  // A point below the last row hits no node, and the result is null.
  QCOMPARE(t.tree->GetNodeAt(5, t.tree->viewport()->height() + 500), nullptr);
}

void TstVirtualTree::scrollIntoViewShowsTheWholeRow_data() {
  QTest::addColumn<int>("scrolled");  // the scroll bar's value before
  QTest::addColumn<int>("label");
  // -1 means the row should end flush with the viewport's bottom edge, a top of height − 20.
  QTest::addColumn<int>("top");       // the row's top in the viewport after; -1: at the bottom
  QTest::newRow("below the view") << 0 << 100 << -1;
  // Row 10 spans 180 to 200 in content pixels, so a viewport shorter than 200 cuts it. The view
  // then scrolls only far enough to bring its bottom edge in.
  QTest::newRow("just below the view") << 0 << 10 << -1;
  QTest::newRow("above the view") << 1000 << 10 << 0;
  // Row 51 spans 1000 to 1020. At scroll 1005 its top is at −5, so it is scrolled back to a top of
  // 0.
  QTest::newRow("partly above the view") << 1005 << 51 << 0;
  // Already whole in view at top 40, so the scroll position must not change.
  QTest::newRow("in the view") << 1000 << 53 << 40;
}

void TstVirtualTree::scrollIntoViewShowsTheWholeRow() {
  QFETCH(int, scrolled);
  QFETCH(int, label);
  QFETCH(int, top);
  LabelledTree t;
  t.tree->SetDefaultNodeHeight(20);
  for (int i = 1; i <= 200; ++i) t.Add(i);
  t.Show(300, 200);
  t.tree->verticalScrollBar()->setValue(scrolled);
  t.tree->ScrollIntoView(t[label]);
  const QRect row = t.tree->GetDisplayRect(t[label]);
  const int height = t.tree->viewport()->height();
  QCOMPARE(row.top(), top >= 0 ? top : height - 20);
  QCOMPARE(row.height(), 20);
}

void TstVirtualTree::perNodeHeights() {
  LabelledTree t;
  t.tree->SetDefaultNodeHeight(37);
  t.Add(1);
  // The default applies to nodes added from now on; node 1 keeps 37, and nodes 2 and 3 get 21.
  t.tree->SetDefaultNodeHeight(21);  // later nodes only
  t.Add(2);
  t.Add(3, 1);
  t.tree->SetExpanded(t[1], true);
  t.Show();
  QCOMPARE(t[1]->NodeHeight(), 37);
  QCOMPARE(t.tree->GetDisplayRect(t[1]).height(), 37);
  QCOMPARE(t.tree->GetDisplayRect(t[3]).height(), 21);
  // Node 3 is 1's child and shown under it once 1 is expanded, so node 2 starts after 37 + 21.
  QCOMPARE(t.tree->GetNodeTop(t[2]), 37 + 21);
  t.tree->SetNodeHeight(t[3], 50);
  QCOMPARE(t.tree->GetDisplayRect(t[3]).height(), 50);
  QCOMPARE(t.tree->GetNodeTop(t[2]), 37 + 50);
  // y 37 + 49 = 86 is the last pixel of node 3's 50-pixel row, which spans 37 to 86.
  QCOMPARE(t.tree->GetNodeAt(0, 37 + 49), t[3]);
}

void TstVirtualTree::ownerDrawHookPaintsEachCell() {
  LabelledTree t;
  t.tree->SetDefaultNodeHeight(24);
  t.Add(1);
  t.Add(2);
  t.Show(200, 100);
  int beforePaints = 0;
  std::vector<std::pair<int, QRect>> calls;
  t.tree->OnBeforePaint = [&](TVirtualTree*, QPainter*) { ++beforePaints; };
  // No columns exist, so the hook gets NoColumn. It fills an inset of 2 pixels, so the row's edge
  // pixels keep the tree's own colour.
  t.tree->OnAfterCellPaint = [&](TVirtualTree*, QPainter* p, TTreeNode* n, int column,
                                 const QRect& cell) {
    QCOMPARE(column, int(TVirtualTree::NoColumn));
    calls.emplace_back(LabelledTree::Label(n), cell);
    p->fillRect(cell.adjusted(2, 2, -2, -2), LabelledTree::Label(n) == 2 ? Qt::red : Qt::blue);
  };
  QImage image(t.tree->viewport()->size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  t.tree->viewport()->render(&image);
  QVERIFY(beforePaints >= 1);
  QCOMPARE(int(calls.size()), 2);
  for (auto& [label, cell] : calls) {
    // The cell rect is relative to its node: top and left are 0, the width is the whole viewport
    // and the height is the row's. The painter is moved to each row's top, so row 2's fill lands
    // at viewport y 26 .. 45.
    QCOMPARE(cell.top(), 0);  // node-relative
    QCOMPARE(cell.height(), 24);
    QCOMPARE(cell.left(), 0);
    QCOMPARE(cell.width(), t.tree->viewport()->width());
  }
  QCOMPARE(image.pixelColor(100, 12), QColor(Qt::blue));  // row 1
  QCOMPARE(image.pixelColor(100, 24 + 12), QColor(Qt::red));  // row 2, drawn at its own top
  // y 25 is one pixel into row 2, inside the 2-pixel inset that the hook leaves unfilled; y 23 is
  // the same for row 1's last pixels.
  QVERIFY(image.pixelColor(100, 24 + 1) != QColor(Qt::red));  // row 2 starts below its margin
  QVERIFY(image.pixelColor(100, 24 - 1) != QColor(Qt::blue));  // row 1 ends above its margin
}

void TstVirtualTree::ownerDrawnRowsLeaveOutTheTreesOwnPainting() {
  LabelledTree t;
  t.tree->SetDefaultNodeHeight(24);
  t.Add(1);
  t.Add(2);
  t.Show(200, 100);
  t.tree->OnGetText = [](TVirtualTree*, TTreeNode*, int, QString& text) { text = "WWWWWWWW"; };
  // Counts pixels darker than mid grey in the 24-pixel band of one row, summed over the full
  // width.
  auto darkIn = [](const QImage& image, int top) {
    int n = 0;
    for (int y = top; y < top + 24; ++y)
      for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 128;
    return n;
  };
  auto render = [&] {
    QImage image(t.tree->viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    t.tree->viewport()->render(&image);
    return image;
  };
  std::vector<int> painted;
  // Removes the focus frame, so only text can make dark pixels.
  t.tree->SetFocusedNode(nullptr);  // no focus frame either
  t.tree->OnOwnerDrawsRow = [](TVirtualTree*, TTreeNode* n) { return LabelledTree::Label(n) == 1; };
  // Without owner drawing the question is not asked: both rows show the tree's text.
  QImage image = render();
  QVERIFY(darkIn(image, 0) > 0);
  QVERIFY(darkIn(image, 24) > 0);
  t.tree->OnAfterCellPaint = [&](TVirtualTree*, QPainter*, TTreeNode* n, int, const QRect&) {
    painted.push_back(LabelledTree::Label(n));
  };
  image = render();
  QCOMPARE(darkIn(image, 0), 0);  // row 1 is left to its owner
  QVERIFY(darkIn(image, 24) > 0);
  // The hook runs for an owned row and for an ordinary one alike, in row order.
  QCOMPARE(painted, (std::vector<int>{1, 2}));
}

void TstVirtualTree::ownerDrawnRowsStillShowTheSelectedAndTheFocusedRow() {
  LabelledTree t;
  t.tree->SetDefaultNodeHeight(24);
  for (int label = 1; label <= 3; ++label) t.Add(label);
  t.Show(200, 100);
  // The owner covers every row whole, as the site list does.
  t.tree->OnOwnerDrawsRow = [](TVirtualTree*, TTreeNode*) { return true; };
  t.tree->OnAfterCellPaint = [](TVirtualTree*, QPainter* p, TTreeNode*, int, const QRect& cell) {
    p->fillRect(cell, Qt::white);
  };
  // Counts pixels exactly equal to the highlight colour of the palette group in use, active or
  // inactive, within one row's band. The image starts black, and owned rows are painted white, so
  // only the tree's own marks match.
  auto marked = [&](int row) {
    const QColor mark = t.tree->palette().color(
        t.tree->isActiveWindow() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    QImage image(t.tree->viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    t.tree->viewport()->render(&image);
    int n = 0;
    for (int y = row * 24; y < row * 24 + 24; ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == mark;
    return n;
  };
  t.tree->SetFocusedNode(nullptr);
  QCOMPARE(marked(0) + marked(1) + marked(2), 0);

  // The selected row: a frame along its edges, two pixels wide.
  t.tree->SetFocusedNode(t[2]);
  t.tree->SetSelected(t[2], true);
  const int width = t.tree->viewport()->width();
  // A 2-pixel frame round a W × 24 row covers W·24 − (W − 4)·20 = 4W + 96 − 16 pixels. For W = 180
  // that is 800.
  QCOMPARE(marked(1), 2 * (2 * width + 2 * 24) - 4 * 4);
  QCOMPARE(marked(0) + marked(2), 0);

  // The focused row that is not selected: a thinner, dotted frame while the tree has the
  // keyboard focus, none without it.
  t.tree->SetSelected(t[2], false);
  t.tree->SetFocusedNode(t[3]);
  // The dotted frame depends on keyboard focus, and focus needs an active window, so the test
  // waits for both before it checks.
  t.tree->activateWindow();
  t.tree->setFocus();
  QVERIFY(QTest::qWaitForWindowActive(t.tree.get()));
  QTRY_VERIFY(t.tree->hasFocus());
  QCOMPARE(marked(1), 0);
  QVERIFY(marked(2) > 0);
  // The upper bound is the pixel count of a full one-pixel frame, so the dotted frame must cover
  // less than that.
  QVERIFY(marked(2) < 2 * width + 2 * 24);
  t.tree->clearFocus();
  QCOMPARE(marked(2), 0);

  // When the focus moves on, both rows are repainted whole, the frame's left edge included
  // (Qt itself would repaint only the text part of the first column).
  t.tree->setRootIsDecorated(true);
  t.tree->setFocus();
  QTRY_VERIFY(t.tree->hasFocus());
  QTRY_VERIFY(!t.tree->visibleRegion().isEmpty());
  QRegion repainted;
  // Adds up every paint region the viewport receives. Returning false lets the paint through, so
  // rendering is not disturbed.
  struct Spy : QObject {
    QRegion* region;
    explicit Spy(QRegion* r) : region(r) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) *region += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  } spy(&repainted);
  t.tree->viewport()->installEventFilter(&spy);
  t.tree->viewport()->update();
  // Pending paints are flushed first, so the region recorded next comes only from the focus
  // change.
  QTRY_VERIFY(!repainted.isEmpty());  // whatever was pending is painted now
  repainted = QRegion();
  t.tree->SetFocusedNode(t[1]);
  QTRY_VERIFY(!repainted.isEmpty());
  // Focus moves from label 3 (row index 2) to label 1 (row index 0); the left edges of both rows
  // must be in the repainted region.
  QVERIFY(repainted.contains(QPoint(0, 2 * 24 + 12)));
  QVERIFY(repainted.contains(QPoint(0, 12)));
  // Removed before spy leaves scope, so the viewport keeps no pointer to a destroyed filter.
  t.tree->viewport()->removeEventFilter(&spy);
}

void TstVirtualTree::columnsAndCallbackColumn() {
  LabelledTree t;
  std::vector<int> asked;
  // text arrives holding DefaultText, so a callback that leaves it alone keeps the default, here
  // "plain".
  t.tree->OnGetText = [&](TVirtualTree*, TTreeNode*, int column, QString& text) {
    asked.push_back(column);
    text = column == 1 ? "Visits: 3" : text;
  };
  t.tree->DefaultText = "plain";
  t.Add(1);
  asked.clear();  // the model tester reads the new row too
  QCOMPARE(t.tree->model()->data(t.tree->IndexOf(t[1])).toString(), QString("plain"));
  // Before any column is added, one read asks once, with NoColumn.
  QCOMPARE(asked, std::vector<int>{TVirtualTree::NoColumn});
  // AddColumn returns the new column's index, counted from 0.
  QCOMPARE(t.tree->AddColumn("Name", 220), 0);
  QCOMPARE(t.tree->AddColumn("Interval", 200), 1);
  t.tree->setHeaderHidden(false);
  QCOMPARE(t.tree->model()->columnCount(), 2);
  QCOMPARE(t.tree->model()->headerData(1, Qt::Horizontal).toString(), QString("Interval"));
  QCOMPARE(t.tree->columnWidth(0), 220);
  QCOMPARE(t.tree->model()->data(t.tree->IndexOf(t[1], 1)).toString(), QString("Visits: 3"));
  QCOMPARE(asked.back(), 1);
  t.tree->SetColumnCaption(0, "Group");
  QCOMPARE(t.tree->model()->headerData(0, Qt::Horizontal).toString(), QString("Group"));
}

namespace {
struct DropLog {
  // One entry per callback call. states comes from OnDragOver, and the other vectors come from
  // OnDragDrop.
  std::vector<TDragState> states;
  std::vector<QString> texts;
  std::vector<QList<QUrl>> urls;
  std::vector<QPoint> dropPoints;
  int drops = 0;
};

// Sends enter, move and drop to the viewport at one point, with a copy offered. sendEvent delivers
// at once, so every callback has run when this returns.
void SendDrag(TVirtualTree* tree, QMimeData* mime, QPoint pt) {
  QDragEnterEvent enter(pt, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(tree->viewport(), &enter);
  QDragMoveEvent move(pt, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(tree->viewport(), &move);
  QDropEvent drop(pt, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(tree->viewport(), &drop);
}
}  // namespace

void TstVirtualTree::dropDeliversTextAndUrls() {
  LabelledTree t;
  t.Add(1);
  t.Add(2);
  t.Show();
  DropLog log;
  t.tree->OnDragOver = [&](TVirtualTree*, QObject* source, const QMimeData* data,
                           Qt::KeyboardModifiers, TDragState state, const QPoint&,
                           Qt::DropAction& effect, bool& accept) {
    // Events built by hand carry no QDrag from this program, so the source is null.
    QCOMPARE(source, nullptr);  // from outside the program
    QCOMPARE(effect, Qt::CopyAction);
    log.states.push_back(state);
    accept = data && (data->hasText() || data->hasUrls());
  };
  t.tree->OnDragDrop = [&](TVirtualTree*, QObject*, const QMimeData* data, Qt::KeyboardModifiers,
                           const QPoint& pt, Qt::DropAction& effect) {
    ++log.drops;
    log.texts.push_back(data->text());
    log.urls.push_back(data->urls());
    log.dropPoints.push_back(pt);
    effect = Qt::IgnoreAction;
  };
  QMimeData text;
  text.setText("www.example.org/news");
  const QPoint onRow2(20, t.tree->GetNodeTop(t[2]) + 3);
  SendDrag(t.tree.get(), &text, onRow2);
  QCOMPARE(log.drops, 1);
  QCOMPARE(log.texts.back(), QString("www.example.org/news"));
  QCOMPARE(log.dropPoints.back(), onRow2);
  // The drop point is in viewport coordinates, the same ones GetNodeAt uses, so it finds the row
  // under the drop.
  QCOMPARE(t.tree->GetNodeAt(log.dropPoints.back()), t[2]);
  // OnDragOver runs for enter and move only; the drop goes to OnDragDrop. One SendDrag therefore
  // logs exactly these two states.
  QCOMPARE(log.states, (std::vector<TDragState>{dsDragEnter, dsDragMove}));

  QMimeData link;
  link.setUrls({QUrl("http://example.net/a")});
  SendDrag(t.tree.get(), &link, QPoint(20, 2));
  QCOMPARE(log.drops, 2);
  QCOMPARE(log.urls.back(), QList<QUrl>{QUrl("http://example.net/a")});
}

void TstVirtualTree::refusedDragGetsNoDrop() {
  LabelledTree t;
  t.Add(1);
  t.Show();
  int drops = 0;
  bool acceptMove = false;
  t.tree->OnDragOver = [&](TVirtualTree*, QObject*, const QMimeData*, Qt::KeyboardModifiers,
                           TDragState state, const QPoint&, Qt::DropAction&, bool& accept) {
    accept = state == dsDragMove && acceptMove;
  };
  t.tree->OnDragDrop = [&](TVirtualTree*, QObject*, const QMimeData*, Qt::KeyboardModifiers,
                           const QPoint&, Qt::DropAction&) { ++drops; };
  QMimeData mime;
  // Neither text nor URLs, only raw bytes; the handler's decision rests on the state alone.
  mime.setData("application/octet-stream", "x");
  QPoint pt(10, 5);
  // A refused enter still lets moves through: a later row may accept.
  QDragEnterEvent enter(pt, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.tree->viewport(), &enter);
  // The tree accepts the enter even though the handler refused it, so move events keep coming.
  QVERIFY(enter.isAccepted());
  QDragMoveEvent move(pt, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.tree->viewport(), &move);
  // A refused move leaves the event unaccepted.
  QVERIFY(!move.isAccepted());
  QDropEvent drop(pt, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.tree->viewport(), &drop);
  // The drop is sent anyway, but OnDragDrop is not called after a refused move.
  QCOMPARE(drops, 0);
  acceptMove = true;
  // With moves accepted, the same data is delivered once.
  SendDrag(t.tree.get(), &mime, pt);
  QCOMPARE(drops, 1);
}

void TstVirtualTree::keyboardNavigation() {
  LabelledTree t;
  t.Add(1);
  t.Add(2, 1);
  t.Add(3, 1);
  t.Add(4);
  t.Show();
  t.tree->setFocus();
  std::vector<int> changes;
  // Logs each node that becomes current, so the test can check both the end state and that 3 was
  // reached on the way.
  t.tree->OnChange = [&](TVirtualTree*, TTreeNode* n) { changes.push_back(LabelledTree::Label(n)); };
  t.tree->SetFocusedNode(t[1]);
  t.tree->SetSelected(t[1], true);
  // Selection follows focus: the node moved to becomes selected.
  QTest::keyClick(t.tree.get(), Qt::Key_Down);  // 1 is collapsed: to 4
  QCOMPARE(t.tree->FocusedNode(), t[4]);
  QVERIFY(t.tree->IsSelected(t[4]));
  QTest::keyClick(t.tree.get(), Qt::Key_Up);
  QCOMPARE(t.tree->FocusedNode(), t[1]);
  // On a collapsed parent, Right only expands it, and the focus stays put.
  QTest::keyClick(t.tree.get(), Qt::Key_Right);  // expands
  QVERIFY(t.tree->IsExpanded(t[1]));
  QCOMPARE(t.tree->FocusedNode(), t[1]);
  QTest::keyClick(t.tree.get(), Qt::Key_Right);  // into the first child
  QCOMPARE(t.tree->FocusedNode(), t[2]);
  QTest::keyClick(t.tree.get(), Qt::Key_End);
  QCOMPARE(t.tree->FocusedNode(), t[4]);
  QTest::keyClick(t.tree.get(), Qt::Key_Up);
  QCOMPARE(t.tree->FocusedNode(), t[3]);
  // On a leaf, Left goes to the parent; on an expanded parent, it collapses.
  QTest::keyClick(t.tree.get(), Qt::Key_Left);  // a leaf: to its parent
  QCOMPARE(t.tree->FocusedNode(), t[1]);
  QTest::keyClick(t.tree.get(), Qt::Key_Left);  // collapses
  QVERIFY(!t.tree->IsExpanded(t[1]));
  QTest::keyClick(t.tree.get(), Qt::Key_Home);
  QCOMPARE(t.tree->FocusedNode(), t[1]);
  QCOMPARE(changes.back(), 1);
  QVERIFY(std::find(changes.begin(), changes.end(), 3) != changes.end());
}

void TstVirtualTree::keyDownCanSwallowKey() {
  LabelledTree t;
  t.Add(1);
  t.Add(2);
  t.Show();
  t.tree->setFocus();
  t.tree->SetFocusedNode(t[1]);
  std::vector<int> keys;
  // The key arrives by reference. Setting it to 0 keeps the tree from acting on it, while other
  // keys pass through unchanged.
  t.tree->OnKeyDown = [&](TVirtualTree*, int& key, Qt::KeyboardModifiers) {
    keys.push_back(key);
    if (key == Qt::Key_Escape || key == Qt::Key_Down) key = 0;
  };
  QTest::keyClick(t.tree.get(), Qt::Key_Down);
  QCOMPARE(t.tree->FocusedNode(), t[1]);  // swallowed
  QTest::keyClick(t.tree.get(), Qt::Key_End);
  QCOMPARE(t.tree->FocusedNode(), t[2]);  // left to the tree
  QTest::keyClick(t.tree.get(), Qt::Key_Escape);
  // Each key reaches the hook once, the swallowed ones included.
  QCOMPARE(keys, (std::vector<int>{Qt::Key_Down, Qt::Key_End, Qt::Key_Escape}));
}

void TstVirtualTree::mouseClickDoubleClickAndLeave() {
  LabelledTree t;
  t.tree->SetDefaultNodeHeight(20);
  t.Add(1);
  t.Add(2);
  t.Add(3, 2);
  t.Show();
  std::vector<QString> log;
  // Reports the button, the node under the press and the focused node. The log shows focus already
  // moved to the pressed row when the hook runs.
  t.tree->OnMouseDown = [&](TVirtualTree* s, Qt::MouseButton b, Qt::KeyboardModifiers, int, int y) {
    log.push_back(QString("down %1 %2 focus %3")
                      .arg(b == Qt::LeftButton ? "L" : "R")
                      .arg(LabelledTree::Label(s->GetNodeAt(0, y)))
                      .arg(LabelledTree::Label(s->FocusedNode())));
  };
  t.tree->OnMouseUp = [&](TVirtualTree*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    log.push_back("up");
  };
  t.tree->OnClick = [&](TVirtualTree*) { log.push_back("click"); };
  t.tree->OnDblClick = [&](TVirtualTree*) { log.push_back("dblclick"); };
  t.tree->OnMouseLeave_m = [&](TVirtualTree*) { log.push_back("leave"); };
  std::vector<QPoint> moves;
  t.tree->OnMouseMove = [&](TVirtualTree*, Qt::KeyboardModifiers, int x, int y) {
    moves.emplace_back(x, y);
  };

  // With 20-pixel rows, y 25 is in row 2. The log shows the click reported before the release.
  QTest::mouseClick(t.tree->viewport(), Qt::LeftButton, {}, QPoint(30, 25));
  QCOMPARE(log, (std::vector<QString>{"down L 2 focus 2", "click", "up"}));
  log.clear();
  // A right press moves focus too, but gives no click.
  QTest::mouseClick(t.tree->viewport(), Qt::RightButton, {}, QPoint(30, 5));
  QCOMPARE(log, (std::vector<QString>{"down R 1 focus 1", "up"}));  // no click
  log.clear();
  QTest::mouseDClick(t.tree->viewport(), Qt::LeftButton, {}, QPoint(30, 25));
  // Row 2 has child 3, so the double click expands it.
  QVERIFY(t.tree->IsExpanded(t[2]));  // the double click toggles a parent
  QVERIFY(log.size() >= 2);
  QVERIFY(std::find(log.begin(), log.end(), "dblclick") != log.end());
  log.clear();

  // Move coordinates are viewport coordinates, passed on unchanged.
  QTest::mouseMove(t.tree->viewport(), QPoint(40, 30));
  QVERIFY(!moves.empty());
  QCOMPARE(moves.back(), QPoint(40, 30));
  QEvent leave(QEvent::Leave);
  // A Leave event sent to the viewport reaches the leave hook and no other one.
  QCoreApplication::sendEvent(t.tree->viewport(), &leave);
  QCOMPARE(log, std::vector<QString>{"leave"});
}

void TstVirtualTree::dragStartsOnlyWhenAllowed() {
  // On the offscreen platform a drag ends at once; a real one waits for the real mouse.
  if (QGuiApplication::platformName() != QLatin1String("offscreen"))
    QSKIP("needs the offscreen platform");
  LabelledTree t;
  t.tree->SetDefaultNodeHeight(20);
  t.Add(1);
  t.Add(2);
  t.Show();
  std::vector<int> asked;
  int clicks = 0;
  // allowed arrives as false, and only row 2 is allowed to drag.
  t.tree->OnDragAllowed = [&](TVirtualTree*, TTreeNode* n, int, bool& allowed) {
    QVERIFY(!allowed);
    asked.push_back(LabelledTree::Label(n));
    allowed = LabelledTree::Label(n) == 2;
  };
  t.tree->OnClick = [&](TVirtualTree*) { ++clicks; };
  // A move beyond startDragDistance is what starts a drag.
  const int far = QApplication::startDragDistance() + 5;
  // Row 1: not allowed; the press ends as a click.
  QTest::mousePress(t.tree->viewport(), Qt::LeftButton, {}, QPoint(30, 5));
  // Built by hand so that the left button is held during the move, which is how the view tells a
  // drag gesture from a plain move.
  QMouseEvent move1(QEvent::MouseMove, QPointF(30 + far, 5), t.tree->viewport()->mapToGlobal(QPointF(30 + far, 5)),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.tree->viewport(), &move1);
  QTest::mouseRelease(t.tree->viewport(), Qt::LeftButton, {}, QPoint(30 + far, 5));
  QCOMPARE(asked, std::vector<int>{1});
  // The refused drag is asked about once, and the press and release still count as a click.
  QCOMPARE(clicks, 1);
  // Row 2: allowed; the drag takes the press (no click) and the row is focused.
  QTest::mousePress(t.tree->viewport(), Qt::LeftButton, {}, QPoint(30, 25));
  QMouseEvent move2(QEvent::MouseMove, QPointF(30 + far, 25), t.tree->viewport()->mapToGlobal(QPointF(30 + far, 25)),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.tree->viewport(), &move2);
  QTest::mouseRelease(t.tree->viewport(), Qt::LeftButton, {}, QPoint(30 + far, 25));
  QCOMPARE(asked, (std::vector<int>{1, 2}));
  QCOMPARE(clicks, 1);
  // The drag takes the press, so no second click is counted, yet the pressed row gets focus.
  QCOMPARE(t.tree->FocusedNode(), t[2]);
}

void TstVirtualTree::sortKeepsPersistentIndexes() {
  LabelledTree t;
  // Added in a jumbled order, with 31 under 3, so both a row change and a parent's persistent
  // index can be checked.
  for (int label : {5, 3, 9, 1}) t.Add(label);
  t.Add(31, 3);
  QPersistentModelIndex p9(t.tree->IndexOf(t[9]));
  QPersistentModelIndex p31(t.tree->IndexOf(t[31]));
  t.tree->OnCompareNodes = [](TVirtualTree*, TTreeNode* a, TTreeNode* b, int) {
    // Returns negative, zero or positive as a's label is below, equal to or above b's.
    return LabelledTree::Label(a) - LabelledTree::Label(b);
  };
  t.tree->Sort(nullptr, 0);
  QCOMPARE(t.Children(0), (std::vector<int>{1, 3, 5, 9}));
  // 9 moves from row 2 to row 3, and the persistent index follows it.
  QCOMPARE(p9.row(), 3);
  QCOMPARE(t.tree->NodeOf(p31), t[31]);
  QCOMPARE(t.tree->NodeOf(p31.parent()), t[3]);
  // The third argument false reverses the order, and 9 moves to row 0.
  t.tree->Sort(nullptr, 0, false);
  QCOMPARE(t.Children(0), (std::vector<int>{9, 5, 3, 1}));
  QCOMPARE(p9.row(), 0);
}

// QTEST_MAIN creates the application object and runs each private slot. The moc file is included
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TstVirtualTree)
#include "tst_virtualtree.moc"
