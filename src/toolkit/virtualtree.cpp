/*
 * A tree view on top of QTreeView that owns its nodes and shows them through a TVirtualTreeModel;
 * cell texts come from OnGetText while painting, and rows can be painted by the owner. Each
 * TTreeNode keeps its children twice: in a doubly linked list for walking, and in a treap ordered
 * by position and sized by FCount, so finding a position or inserting at one is logarithmic.
 * Structural changes go through FModel's calls, and SyncExpanded then makes the view follow each
 * node's FExpanded flag. Mouse, key and drag events are intercepted so that expansion runs through
 * SetExpanded and its vetoes, so that clicks are told apart from drags, and so that owner-drawn
 * rows still show focus and selection.
 */
#include "toolkit/virtualtree.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "toolkit/virtualtreemodel.h"

// StartNodeDrag puts this format, with empty data, on every drag of the tree's own rows; a drop
// handler can recognise such drags by it.
const char* const TVirtualTree::NodeDragFormat = "application/x-vwt-tree-node";

// ---- TTreeNode ---------------------------------------------------------------------------

TTreeNode* TTreeNode::Parent() const {
  // The hidden root is the only node without a parent; it is not shown to callers.
  return (FParent && FParent->FParent) ? FParent : nullptr;
}

// The position is the left subtree's size plus, for each step up the children's tree taken from a
// right child, the size of that ancestor's left subtree plus one for the ancestor itself. For
// example, a node with a left subtree of 2 that is the right child of a root with a left subtree
// of 3 is at 2 + 3 + 1 = 6.
int TTreeNode::Index() const {
  if (!FParent) return 0;
  // The last child needs no walk, because its position is the sibling count minus one.
  if (!FNextSibling) return FParent->ChildCount() - 1;  // rows are mostly added at the end
  int index = CountOf(FLeft);
  for (const TTreeNode* n = this; n->FUp; n = n->FUp)
    if (n->FUp->FRight == n) index += CountOf(n->FUp->FLeft) + 1;
  return index;
}

// Descends by subtree sizes. For example, at position 5 with a root whose left subtree holds 3,
// the node is in the right subtree at position 5 - 4 = 1.
TTreeNode* TTreeNode::ChildAt(int position) const {
  if (position < 0 || position >= ChildCount()) return nullptr;
  TTreeNode* n = FChildRoot;
  for (;;) {
    const int left = CountOf(n->FLeft);
    if (position == left) return n;
    if (position < left) {
      n = n->FLeft;
    } else {
      position -= left + 1;
      n = n->FRight;
    }
  }
}

// This is a binary search over the treap. When pred holds at n, n and its whole left subtree come
// before the point, so they are counted and the search goes right; otherwise it goes left. Only
// the nodes on one root-to-leaf path are passed to pred.
int TTreeNode::PartitionPoint(const std::function<bool(TTreeNode*)>& pred) const {
  int point = 0;  // children before the subtree looked at, pred holding for each
  for (TTreeNode* n = FChildRoot; n;) {
    if (pred(n)) {
      point += CountOf(n->FLeft) + 1;
      n = n->FRight;
    } else {
      n = n->FLeft;
    }
  }
  return point;
}

// up is old's parent in the children's tree; when up is nullptr, old was the root, so FChildRoot
// itself is replaced.
void TTreeNode::Relink(TTreeNode* up, TTreeNode* old, TTreeNode* replacement) {
  if (!up)
    FChildRoot = replacement;
  else if (up->FLeft == old)
    up->FLeft = replacement;
  else
    up->FRight = replacement;
}

// This is a tree rotation: child's inner subtree moves over to up, and up becomes child's child on
// the other side. In-order positions are unchanged, so the sibling list needs no update.
void TTreeNode::RotateUp(TTreeNode* child) {
  TTreeNode* up = child->FUp;
  TTreeNode* above = up->FUp;
  if (up->FLeft == child) {
    up->FLeft = child->FRight;
    if (up->FLeft) up->FLeft->FUp = up;
    child->FRight = up;
  } else {
    up->FRight = child->FLeft;
    if (up->FRight) up->FRight->FUp = up;
    child->FLeft = up;
  }
  up->FUp = child;
  child->FUp = above;
  Relink(above, up, child);
  // child now spans exactly the nodes up spanned, so it takes up's old count. That count must be
  // read before up's count is recomputed from up's new, smaller children.
  child->FCount = up->FCount;
  up->FCount = 1 + CountOf(up->FLeft) + CountOf(up->FRight);
}

// position runs from 0 to ChildCount(). At ChildCount(), ChildAt gives nullptr, so the child is
// linked after the last child.
void TTreeNode::InsertChildAt(int position, TTreeNode* child) {
  TTreeNode* next = ChildAt(position);
  TTreeNode* prev = next ? next->FPrevSibling : FLastChild;
  child->FNextSibling = next;
  child->FPrevSibling = prev;
  (next ? next->FPrevSibling : FLastChild) = child;
  (prev ? prev->FNextSibling : FFirstChild) = child;
  // The child's treap links are reset because a node removed by RemoveChild, as Sort does, comes
  // back here.
  child->FParent = this;
  child->FUp = child->FLeft = child->FRight = nullptr;
  child->FCount = 1;
  // When there are no children, the child becomes the whole treap, with a count of 1.
  if (!FChildRoot) {
    FChildRoot = child;
    return;
  }
  // Down to the free place at the position, as a leaf, then up while its priority is higher.
  TTreeNode* n = FChildRoot;
  for (;;) {
    // Each node on the way down gains the new child in its subtree, so its count is raised before
    // descending.
    ++n->FCount;
    const int left = CountOf(n->FLeft);
    // When position equals left, the new child belongs just before n, which puts it at the end of
    // n's left subtree.
    TTreeNode*& below = position <= left ? n->FLeft : n->FRight;
    // Positions inside the right subtree are counted from that subtree's start. For example,
    // position 4 under a left subtree of 2 becomes 1.
    if (position > left) position -= left + 1;
    if (!below) {
      below = child;
      break;
    }
    n = below;
  }
  // The child is attached as a leaf and then rotated up while its random priority beats its
  // parent's, which restores the heap order. RotateUp keeps every count correct along the way.
  child->FUp = n;
  while (child->FUp && child->FUp->FPriority < child->FPriority) RotateUp(child);
}

// The list is unlinked first, and the treap after that.
void TTreeNode::RemoveChild(TTreeNode* child) {
  (child->FNextSibling ? child->FNextSibling->FPrevSibling : FLastChild) = child->FPrevSibling;
  (child->FPrevSibling ? child->FPrevSibling->FNextSibling : FFirstChild) = child->FNextSibling;
  // Rotating the higher-priority child up keeps the heap order while the removed node sinks.
  child->FPrevSibling = child->FNextSibling = nullptr;
  // Down until it has one child at most, then its child takes its place.
  while (child->FLeft && child->FRight)
    RotateUp(child->FLeft->FPriority > child->FRight->FPriority ? child->FLeft : child->FRight);
  TTreeNode* only = child->FLeft ? child->FLeft : child->FRight;
  TTreeNode* up = child->FUp;
  if (only) only->FUp = up;
  Relink(up, child, only);
  // RotateUp left the counts correct with the child still inside them, so every ancestor in the
  // children's tree loses exactly one.
  for (TTreeNode* n = up; n; n = n->FUp) --n->FCount;
  // The links and count are reset so that the node can be passed to InsertChildAt again.
  child->FParent = child->FUp = child->FLeft = child->FRight = nullptr;
  child->FCount = 1;
}

// This is a snapshot in sibling order, so callers can delete or relink children while they loop
// over it, as FreeSubtree and Sort do.
std::vector<TTreeNode*> TTreeNode::Children() const {
  std::vector<TTreeNode*> children;
  children.reserve(static_cast<std::size_t>(ChildCount()));
  for (TTreeNode* n = FirstChild(); n; n = n->NextSibling()) children.push_back(n);
  return children;
}

// ---- construction ------------------------------------------------------------------------

TVirtualTree::TVirtualTree(QWidget* parent) : QTreeView(parent) {
  // The hidden root holds the top-level nodes as its children; it is never handed to OnFreeNode
  // and is not counted in FTotalCount.
  FRoot = new TTreeNode();
  FRoot->FExpanded = true;
  FModel = new TVirtualTreeModel(this, FRoot);
  setModel(FModel);
  // Rows differ in height because each node keeps its own FHeight.
  setUniformRowHeights(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Expansion goes through SetExpanded so that the notifications run; the tree handles the
  // branch click, the double click and the keys itself.
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setDragEnabled(false);  // our own drags start in mouseMoveEvent
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  // Mouse tracking delivers moves with no button held, so OnMouseMove sees them too.
  viewport()->setMouseTracking(true);
  header()->setStretchLastSection(true);
  setHeaderHidden(true);

  // Under SingleSelection the first selected node is the only one.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (OnChange) OnChange(this, GetFirstSelected());
  });
  // Keep the nodes' flags right should the view change expansion by itself.
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& idx) {
    if (TTreeNode* n = NodeOf(idx)) n->FExpanded = true;
  });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& idx) {
    if (TTreeNode* n = NodeOf(idx)) n->FExpanded = false;
  });
}

TVirtualTree::~TVirtualTree() {
  // The model goes with the widget; the nodes are ours. Detaching the model must not reach
  // the owner through OnChange any more.
  disconnect(selectionModel(), nullptr, this, nullptr);
  // The model is detached before any node is deleted, so the view holds no index that points into
  // freed nodes.
  setModel(nullptr);
  // FreeSubtree runs OnFreeNode for each node, children before their parents.
  for (TTreeNode* child : FRoot->Children()) FreeSubtree(child);
  delete FRoot;
}

TTreeNode* TVirtualTree::NewNode(void* userData) {
  TTreeNode* node = new TTreeNode();
  node->FData = userData;
  node->FHeight = FDefaultNodeHeight;
  // The priority is random, which gives the treap a depth logarithmic in the sibling count on
  // average.
  node->FPriority = static_cast<std::uint32_t>(FPriorities());
  // FTotalCount counts every live node apart from the root; FreeSubtree lowers it again.
  ++FTotalCount;
  return node;
}

// FreeSubtree does not unlink node from its parent; callers remove it through the model first
// (DeleteNode) or clear the parent's links (Clear).
void TVirtualTree::FreeSubtree(TTreeNode* node) {
  for (TTreeNode* child : node->Children()) FreeSubtree(child);
  // The children have been deleted just above, so their pointers are cleared before OnFreeNode
  // sees the node.
  node->FFirstChild = node->FLastChild = node->FChildRoot = nullptr;
  if (OnFreeNode) OnFreeNode(this, node);
  // This stops a later mouse move from starting a drag with a freed node.
  if (FPressNode == node) FPressNode = nullptr;
  --FTotalCount;
  delete node;
}

QModelIndex TVirtualTree::IndexOf(TTreeNode* node, int column) const {
  return FModel->IndexOf(node, column);
}

TTreeNode* TVirtualTree::NodeOf(const QModelIndex& index) const {
  // An index of any other model gives nullptr.
  return index.model() == FModel ? FModel->NodeOf(index) : nullptr;
}

QString TVirtualTree::CellText(TTreeNode* node, int column) const {
  QString text = DefaultText;
  // Without columns, the handler receives NoColumn instead of 0.
  if (OnGetText) OnGetText(const_cast<TVirtualTree*>(this), node, CallbackColumn(column), text);
  return text;
}

// ---- nodes -------------------------------------------------------------------------------

TTreeNode* TVirtualTree::AddChild(TTreeNode* parent, void* userData) {
  return InsertNode(parent, amAddChildLast, userData);
}

bool TVirtualTree::ResolveAttach(TTreeNode* target, TVTNodeAttachMode mode, TTreeNode*& parent,
                                 int& position) const {
  switch (mode) {
    case amInsertBefore:
    case amInsertAfter:
      // The sibling modes need a target with a parent, which rules out FRoot and detached nodes.
      if (!target || !target->FParent) return false;
      parent = target->FParent;
      // For example, a target at position 2 gives position 2 for amInsertBefore and 3 for
      // amInsertAfter.
      position = target->Index() + (mode == amInsertAfter ? 1 : 0);
      return true;
    case amAddChildFirst:
    case amAddChildLast:
      // A nullptr target means the top level.
      parent = target ? target : FRoot;
      position = mode == amAddChildFirst ? 0 : parent->ChildCount();
      return true;
  }
  // This is reached only for a mode value outside the enum.
  return false;
}

TTreeNode* TVirtualTree::InsertNode(TTreeNode* node, TVTNodeAttachMode mode, void* userData) {
  TTreeNode* parent = nullptr;
  int position = 0;
  if (!ResolveAttach(node, mode, parent, position)) return nullptr;
  TTreeNode* created = NewNode(userData);
  FModel->InsertChild(parent, position, created);
  // Only on the first child: the parent's FExpanded may have been set while it had no rows, and
  // now the view is brought in line with it.
  if (parent->ChildCount() == 1) SyncExpanded(parent);
  return created;
}

void TVirtualTree::MoveTo(TTreeNode* source, TTreeNode* target, TVTNodeAttachMode mode) {
  // Detached nodes and FRoot, whose FParent is nullptr, cannot be moved.
  if (!source || !source->FParent || source == target) return;
  TTreeNode* parent = nullptr;
  int position = 0;
  if (!ResolveAttach(target, mode, parent, position)) return;
  // Walks up from the new parent; meeting source there means the move would put source inside its
  // own subtree.
  for (TTreeNode* n = parent; n; n = n->FParent)
    if (n == source) return;  // into its own subtree
  // Nothing is synced unless MoveChild reports success.
  if (FModel->MoveChild(source, parent, position) && parent->ChildCount() == 1)
    SyncExpanded(parent);
}

void TVirtualTree::DeleteNode(TTreeNode* node) {
  if (!node || node == FRoot || !node->FParent) return;
  // The model drops the rows before FreeSubtree deletes the nodes behind them.
  FModel->RemoveChild(node);
  FreeSubtree(node);
}

void TVirtualTree::Clear() {
  FModel->Reset([this] {
    // These run inside the model's reset. FreeSubtree leaves the root's links alone, so they are
    // cleared by hand afterwards.
    for (TTreeNode* child : FRoot->Children()) FreeSubtree(child);
    FRoot->FFirstChild = FRoot->FLastChild = FRoot->FChildRoot = nullptr;
  });
}

int TVirtualTree::RootNodeCount() const { return FRoot->ChildCount(); }

void TVirtualTree::SyncExpanded(TTreeNode* node) {
  if (!node || node == FRoot) return;
  const QModelIndex idx = IndexOf(node);
  // Expansion is pushed into the view only when the two disagree.
  if (QTreeView::isExpanded(idx) != node->FExpanded) {
    const bool wanted = node->FExpanded;
    QTreeView::setExpanded(idx, wanted);
    // The expanded and collapsed handlers connected in the constructor also write FExpanded;
    // writing wanted afterwards leaves the flag as requested.
    node->FExpanded = wanted;
  }
}

// ---- walking -----------------------------------------------------------------------------

TTreeNode* TVirtualTree::GetFirst() const { return FRoot->FirstChild(); }

// Pre-order: the first child if there is one, else the next sibling of the node or of its nearest
// ancestor below FRoot.
TTreeNode* TVirtualTree::GetNext(TTreeNode* node) const {
  if (!node) return nullptr;
  if (TTreeNode* child = node->FirstChild()) return child;
  for (TTreeNode* n = node; n && n != FRoot; n = n->FParent)
    if (TTreeNode* sibling = n->NextSibling()) return sibling;
  return nullptr;
}

TTreeNode* TVirtualTree::GetFirstChild(TTreeNode* node) const {
  return (node ? node : FRoot)->FirstChild();
}

bool TVirtualTree::IsFullyVisible(TTreeNode* node) const {
  // FRoot and detached nodes are never visible.
  if (!node || !node->FParent) return false;
  for (TTreeNode* n = node->FParent; n != FRoot; n = n->FParent)
    if (!n->FExpanded) return false;
  return true;
}

// The outermost collapsed ancestor of a hidden node (the row that stands for it), else node.
TTreeNode* TVirtualTree::ShownAncestor(TTreeNode* node) {
  // Parent() stops below the hidden root. Each collapsed ancestor higher up overwrites shown, so
  // the outermost one wins.
  TTreeNode* shown = node;
  for (TTreeNode* n = node->Parent(); n; n = n->Parent())
    if (!n->FExpanded) shown = n;
  return shown;
}

TTreeNode* TVirtualTree::GetFirstVisible() const { return FRoot->FirstChild(); }

TTreeNode* TVirtualTree::GetLastVisible() const {
  TTreeNode* n = FRoot->LastChild();
  while (n && n->FExpanded && n->LastChild()) n = n->LastChild();
  return n;
}

TTreeNode* TVirtualTree::GetNextVisible(TTreeNode* node) const {
  if (!node || !node->FParent) return nullptr;
  // From a hidden node, the walk goes on after the row that stands for it.
  TTreeNode* shown = ShownAncestor(node);
  // Only a shown, expanded node's own children come next.
  if (shown == node && node->FExpanded && node->FirstChild()) return node->FirstChild();
  // After a subtree ends, the next sibling of the nearest ancestor comes next; past the last
  // top-level node the result is nullptr.
  for (TTreeNode* n = shown; n && n != FRoot; n = n->FParent)
    if (TTreeNode* sibling = n->NextSibling()) return sibling;
  return nullptr;
}

TTreeNode* TVirtualTree::GetPreviousVisible(TTreeNode* node) const {
  if (!node || !node->FParent) return nullptr;
  TTreeNode* shown = ShownAncestor(node);
  // A hidden node's previous visible row is taken to be the row that stands for it.
  if (shown != node) return shown;
  // The previous sibling's deepest visible last descendant is the row just above.
  if (TTreeNode* prev = node->PrevSibling()) {
    while (prev->FExpanded && prev->LastChild()) prev = prev->LastChild();
    return prev;
  }
  // A first child is preceded by its parent; a first top-level node gets nullptr from Parent().
  return node->Parent();
}

// ---- state -------------------------------------------------------------------------------

bool TVirtualTree::IsExpanded(TTreeNode* node) const { return node && node->FExpanded; }

void TVirtualTree::SetExpanded(TTreeNode* node, bool expanded) {
  // An unchanged state returns early, so the handlers run only for a real change.
  if (!node || node == FRoot || !node->FParent || node->FExpanded == expanded) return;
  // allowed starts true, so a missing handler never vetoes.
  bool allowed = true;
  if (expanded && OnExpanding) OnExpanding(this, node, allowed);
  if (!expanded && OnCollapsing) OnCollapsing(this, node, allowed);
  if (!allowed) return;
  // The flag is set before the view is synced, so the view's expanded or collapsed signal agrees
  // with it.
  node->FExpanded = expanded;
  SyncExpanded(node);
}

void TVirtualTree::FullExpand(TTreeNode* node) {
  TTreeNode* start = node ? node : FRoot;
  // An explicit stack is used instead of recursion, so deep trees do not grow the call stack.
  std::vector<TTreeNode*> todo{start};
  while (!todo.empty()) {
    TTreeNode* n = todo.back();
    todo.pop_back();
    // FRoot itself is never expanded, only walked.
    if (n != FRoot) SetExpanded(n, true);
    // A veto leaves the node collapsed, and its subtree is then skipped. Only children that have
    // children are pushed.
    if (n == FRoot || n->FExpanded)
      for (TTreeNode* child = n->FirstChild(); child; child = child->NextSibling())
        if (child->ChildCount() > 0) todo.push_back(child);
  }
}

TTreeNode* TVirtualTree::FocusedNode() const { return NodeOf(currentIndex()); }

void TVirtualTree::SetFocusedNode(TTreeNode* node) {
  if (!node) {
    // NoUpdate moves the current index without touching the selection, which is why callers follow
    // it with SetSelected.
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return;
  }
  selectionModel()->setCurrentIndex(IndexOf(node), QItemSelectionModel::NoUpdate);
}

bool TVirtualTree::IsSelected(TTreeNode* node) const {
  // The row is looked up under the parent's index, using the node's position among its siblings.
  return node && selectionModel()->isRowSelected(node->Index(), IndexOf(node->Parent()));
}

void TVirtualTree::SetSelected(TTreeNode* node, bool selected) {
  if (!node) return;
  // ClearAndSelect replaces the whole selection, in line with SingleSelection; Rows covers every
  // column. Deselect removes only this row.
  selectionModel()->select(IndexOf(node), (selected ? QItemSelectionModel::ClearAndSelect
                                                    : QItemSelectionModel::Deselect) |
                                              QItemSelectionModel::Rows);
}

TTreeNode* TVirtualTree::GetFirstSelected() const {
  // selectedRows lists the fully selected rows by their column 0 index.
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? nullptr : NodeOf(rows.first());
}

// ---- geometry ----------------------------------------------------------------------------

void TVirtualTree::SetDefaultNodeHeight(int height) { FDefaultNodeHeight = std::max(1, height); }

void TVirtualTree::SetNodeHeight(TTreeNode* node, int height) {
  if (!node || node == FRoot) return;
  // Heights are kept at 1 or more; only a real change reaches the model.
  height = std::max(1, height);
  if (node->FHeight == height) return;
  node->FHeight = height;
  FModel->NotifyHeightChanged(node);
}

TTreeNode* TVirtualTree::GetNodeAt(int, int y) const {
  // Hit the first shown column, whatever x is.
  const QHeaderView* h = header();
  // indexAt needs an x inside a column, so the left edge of the first shown, non-empty section in
  // visual order is used. When every section is hidden, the result is nullptr.
  for (int visual = 0; visual < h->count(); ++visual) {
    const int logical = h->logicalIndex(visual);
    if (h->isSectionHidden(logical) || h->sectionSize(logical) <= 0) continue;
    const QModelIndex idx = indexAt(QPoint(h->sectionViewportPosition(logical), y));
    return NodeOf(idx);
  }
  return nullptr;
}

QRect TVirtualTree::GetDisplayRect(TTreeNode* node) const {
  // Nodes under a collapsed ancestor have no row.
  if (!node || !IsFullyVisible(node)) return QRect();
  const QRect r = visualRect(IndexOf(node));
  if (!r.isValid()) return QRect();
  // The row starts at x 0 and spans at least the viewport, or the full header length when the
  // columns are wider.
  return QRect(0, r.top(), std::max(viewport()->width(), header()->length()), r.height());
}

int TVirtualTree::GetNodeTop(TTreeNode* node) const {
  const QRect r = GetDisplayRect(node);
  return r.isValid() ? r.top() : -1;
}

void TVirtualTree::ScrollIntoView(TTreeNode* node) {
  if (!node) return;
  scrollTo(IndexOf(node));
  // Scrolling down to a row, Qt stops one pixel short of its bottom edge: show the rest.
  const QRect row = GetDisplayRect(node);
  // For example, with a viewport 300 high and a row bottom of 300, below is 300 - 299 = 1, so the
  // view scrolls one pixel further.
  const int below = row.isValid() ? row.bottom() - (viewport()->height() - 1) : 0;
  // Scrolls only while the row's top stays inside the viewport, so a row taller than the viewport
  // keeps its top in view.
  if (below > 0 && row.top() - below >= 0)
    verticalScrollBar()->setValue(verticalScrollBar()->value() + below);
}

// ---- painting ----------------------------------------------------------------------------

void TVirtualTree::InvalidateNode(TTreeNode* node) {
  const QRect r = GetDisplayRect(node);
  // A nullptr or hidden node gives an empty rect, so nothing is repainted.
  if (r.isValid()) viewport()->update(QRect(0, r.top(), viewport()->width(), r.height()));
}

void TVirtualTree::Invalidate() { viewport()->update(); }

void TVirtualTree::paintEvent(QPaintEvent* event) {
  if (OnBeforePaint) {
    // The painter lives only in this block and is gone before QTreeView::paintEvent opens its own
    // painter on the viewport; Qt allows one active painter per device.
    QPainter painter(viewport());
    OnBeforePaint(this, &painter);
  }
  QTreeView::paintEvent(event);
}

void TVirtualTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  TTreeNode* node = NodeOf(index);
  auto* self = const_cast<TVirtualTree*>(this);
  // Owner drawing takes effect only when both callbacks are set and there is a node.
  const bool ownerDrawn =
      node && OnAfterCellPaint && OnOwnerDrawsRow && OnOwnerDrawsRow(self, node);
  if (!ownerDrawn) QTreeView::drawRow(painter, option, index);
  if (!OnAfterCellPaint || !node) return;
  const QHeaderView* h = header();
  // Cells are given with top 0, and the painter is moved down to the row, so owner code draws
  // relative to the row.
  const int top = option.rect.top();
  const int height = option.rect.height();
  QRect row;
  for (int visual = 0; visual < h->count(); ++visual) {
    const int logical = h->logicalIndex(visual);
    if (h->isSectionHidden(logical)) continue;
    const QRect cell(h->sectionViewportPosition(logical), 0, h->sectionSize(logical), height);
    // The union of the shown cells is the rectangle that the selection or focus frame covers.
    row |= cell;
    // save and restore keep each cell's translation and clip out of the next cell and the next
    // row.
    painter->save();
    painter->translate(0, top);
    // IntersectClip keeps the clip already set for this paint event.
    painter->setClipRect(cell, Qt::IntersectClip);
    OnAfterCellPaint(self, painter, node, CallbackColumn(logical), cell);
    painter->restore();
  }
  // The frame is drawn after the owner's drawing so it stays on top. The painter has been
  // restored, so the row is moved back to viewport coordinates.
  if (ownerDrawn) MarkOwnerDrawnRow(painter, index, row.translated(0, top));
}

void TVirtualTree::MarkOwnerDrawnRow(QPainter* painter, const QModelIndex& index,
                                     const QRect& row) const {
  // The owner's drawing covers the tree's highlight, yet keyboard users and the actions on the
  // focused row need to see it: the selected row gets a frame, and while the tree has the
  // keyboard focus the focused row that is not selected a dotted one.
  const bool selected = selectionModel()->isSelected(index);
  // Columns are compared through their column 0 siblings, so a current index in any column of the
  // row counts.
  const bool focused = !selected && hasFocus() && currentIndex().isValid() &&
                       currentIndex().siblingAtColumn(0) == index.siblingAtColumn(0);
  if ((!selected && !focused) || row.isEmpty()) return;
  // The inactive highlight is used when the window is not active.
  const QColor colour = palette().color(
      isActiveWindow() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
  painter->save();
  painter->setClipRect(row, Qt::IntersectClip);
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setBrush(Qt::NoBrush);
  if (selected) {
    painter->setPen(QPen(colour, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // The 2-pixel pen is centred on a rect inset by 1, so the whole line falls inside the clipped
    // row.
    painter->drawRect(QRectF(row).adjusted(1, 1, -1, -1));
  } else {
    painter->setPen(QPen(colour, 1, Qt::DotLine));
    // The half-pixel inset puts the 1-pixel dotted line on pixel centres.
    painter->drawRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  painter->restore();
}

void TVirtualTree::UpdateFocusedRow(const QModelIndex& index) {
  // An invalid index gives a nullptr node, for which InvalidateNode does nothing.
  if (OnOwnerDrawsRow) InvalidateNode(NodeOf(index));
}

void TVirtualTree::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  // The old row is repainted to drop its frame, and the new row to gain one.
  UpdateFocusedRow(previous);
  UpdateFocusedRow(current);
}

void TVirtualTree::focusInEvent(QFocusEvent* event) {
  QTreeView::focusInEvent(event);
  // The dotted frame depends on hasFocus, so gaining and losing focus both repaint the focused
  // row.
  UpdateFocusedRow(currentIndex());
}

void TVirtualTree::focusOutEvent(QFocusEvent* event) {
  QTreeView::focusOutEvent(event);
  UpdateFocusedRow(currentIndex());
}

// ---- header ------------------------------------------------------------------------------

int TVirtualTree::AddColumn(const QString& caption, int width) {
  // The caption is stored first, so ColumnCount already includes the new column. For example, the
  // first column added is 0, and from then on callbacks receive real column numbers instead of
  // NoColumn.
  FColumns.push_back(caption);
  FModel->AddColumn();
  const int column = ColumnCount() - 1;
  setColumnWidth(column, width);
  return column;
}

QString TVirtualTree::ColumnCaption(int column) const {
  if (column < 0 || column >= ColumnCount()) return QString();
  return FColumns[static_cast<std::size_t>(column)];
}

void TVirtualTree::SetColumnCaption(int column, const QString& caption) {
  // Columns outside the range are ignored.
  if (column < 0 || column >= ColumnCount()) return;
  FColumns[static_cast<std::size_t>(column)] = caption;
  FModel->NotifyHeaderChanged(column);
}

// ---- sorting -----------------------------------------------------------------------------

void TVirtualTree::Sort(TTreeNode* parent, int column, bool ascending) {
  TTreeNode* p = parent ? parent : FRoot;
  // Without a comparer, or with fewer than two children, there is nothing to sort.
  if (!OnCompareNodes || p->ChildCount() < 2) return;
  FModel->Reorder(p, [&] {
    std::vector<TTreeNode*> children = p->Children();
    // stable_sort keeps nodes that compare equal in their current order. Descending tests c > 0
    // rather than reversing the result, so ties stay stable there too.
    std::stable_sort(children.begin(), children.end(), [&](TTreeNode* a, TTreeNode* b) {
      const int c = OnCompareNodes(this, a, b, column);
      return ascending ? c < 0 : c > 0;
    });
    // All children are unlinked first, then appended in sorted order; RemoveChild's reset links
    // let InsertChildAt rebuild the treap. Each node keeps its priority.
    for (TTreeNode* child : children) p->RemoveChild(child);
    for (TTreeNode* child : children) p->InsertChildAt(p->ChildCount(), child);
  });
}

// ---- mouse and keys ----------------------------------------------------------------------

bool TVirtualTree::InBranchArea(TTreeNode* node, const QPoint& pos) const {
  if (!node || node->ChildCount() == 0) return false;
  const QRect cell = visualRect(IndexOf(node));
  if (!cell.isValid()) return false;
  // The expand button sits in the indentation step just left of the first column's content.
  const int right = cell.left();
  // For example, with a cell left of 40 and an indentation of 20, the button spans x 20 to 39.
  const int left = right - indentation();
  return pos.x() >= left && pos.x() < right && pos.y() >= cell.top() && pos.y() <= cell.bottom();
}

void TVirtualTree::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  TTreeNode* node = GetNodeAt(pos);
  FLeftPressed = event->button() == Qt::LeftButton;
  FPressPos = pos;
  // The pressed node is remembered for a drag that mouseMoveEvent may start.
  FPressNode = node;
  FDragTried = false;
  // Without root decoration, top-level nodes have no button, so a press there is handled as a
  // normal row press.
  if (event->button() == Qt::LeftButton && InBranchArea(node, pos) &&
      (rootIsDecorated() || node->Parent())) {
    // QTreeView is not called here, so a press on the button toggles expansion without moving the
    // focus or the selection.
    SetExpanded(node, !node->FExpanded);
    FLeftPressed = false;  // a click on the button is not a click on the row
  } else {
    QTreeView::mousePressEvent(event);
  }
  // OnMouseDown runs after the tree's own handling.
  if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
}

void TVirtualTree::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  QTreeView::mouseReleaseEvent(event);
  // A click needs the press flag still set (no drag, no button press, no double click), the left
  // button, and a release inside the viewport.
  const bool click = FLeftPressed && event->button() == Qt::LeftButton &&
                     viewport()->rect().contains(pos);
  if (event->button() == Qt::LeftButton) FLeftPressed = false;
  FPressNode = nullptr;
  if (click && OnClick) OnClick(this);
  if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), pos.x(), pos.y());
}

void TVirtualTree::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  TTreeNode* node = GetNodeAt(pos);
  FLeftPressed = false;  // the second press of a double click makes no click
  FPressNode = nullptr;
  QTreeView::mouseDoubleClickEvent(event);
  // The second press of a double click on the button does not toggle again, so a fast double click
  // on it toggles once.
  if (event->button() == Qt::LeftButton && node && node->ChildCount() > 0 &&
      !InBranchArea(node, pos))
    SetExpanded(node, !node->FExpanded);
  if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
  if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
}

void TVirtualTree::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // The drag question is asked once per press, after the mouse has moved at least
  // startDragDistance in Manhattan length.
  if ((event->buttons() & Qt::LeftButton) && FLeftPressed && FPressNode && !FDragTried &&
      (pos - FPressPos).manhattanLength() >= QApplication::startDragDistance()) {
    FDragTried = true;
    // allowed starts false, so no handler means no drag.
    bool allowed = false;
    if (OnDragAllowed) {
      // columnAt gives -1 outside every column, which is clamped to column 0.
      const int column = columnAt(FPressPos.x());
      OnDragAllowed(this, FPressNode, CallbackColumn(std::max(column, 0)), allowed);
    }
    if (allowed) {
      // OnMouseMove gets this move before exec starts the drag.
      if (OnMouseMove) OnMouseMove(this, event->modifiers(), pos.x(), pos.y());
      StartNodeDrag();
      // QTreeView sees this move not at all, so it neither extends the selection nor starts its
      // own drag.
      return;
    }
  }
  QTreeView::mouseMoveEvent(event);
  if (OnMouseMove) OnMouseMove(this, event->modifiers(), pos.x(), pos.y());
}

void TVirtualTree::StartNodeDrag() {
  // The dragged row is the focused one, as the drop handlers expect.
  if (FPressNode && FocusedNode() != FPressNode) {
    SetFocusedNode(FPressNode);
    SetSelected(FPressNode, true);
  }
  FLeftPressed = false;  // the release ends the drag, not a click
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData();
  mime->setData(QString::fromLatin1(NodeDragFormat), QByteArray());
  drag->setMimeData(mime);
  // Both move and copy are offered, with move as the default; the drop handlers pick the effect.
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
  // The drag took the release; the view would otherwise stay in its pressed state.
  setState(NoState);
  FPressNode = nullptr;
}

void TVirtualTree::keyPressEvent(QKeyEvent* event) {
  // key is a copy that OnKeyDown may set to 0 to consume the key.
  int key = event->key();
  if (OnKeyDown) {
    OnKeyDown(this, key, event->modifiers());
    if (key == 0) {
      event->accept();
      return;
    }
  }
  TTreeNode* node = FocusedNode();
  // Keys held with Ctrl or Alt go to QTreeView unchanged.
  if (node && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    switch (event->key()) {
      case Qt::Key_Left:
        // Left collapses an expanded node with children; otherwise it moves focus and selection to
        // the parent, and a top-level node stays put.
        if (node->FExpanded && node->ChildCount() > 0) {
          SetExpanded(node, false);
        } else if (TTreeNode* parent = node->Parent()) {
          SetFocusedNode(parent);
          SetSelected(parent, true);
        }
        event->accept();
        return;
      case Qt::Key_Right:
        // Right expands a collapsed node with children, or steps into the first child of an
        // expanded one; it does nothing for a leaf.
        if (node->ChildCount() > 0) {
          if (!node->FExpanded) {
            SetExpanded(node, true);
          } else {
            SetFocusedNode(node->FirstChild());
            SetSelected(node->FirstChild(), true);
          }
        }
        event->accept();
        return;
      case Qt::Key_Plus:
        SetExpanded(node, true);
        event->accept();
        return;
      case Qt::Key_Minus:
        SetExpanded(node, false);
        event->accept();
        return;
      case Qt::Key_Asterisk:
        FullExpand(node);
        event->accept();
        return;
      default:
        break;
    }
  }
  // Other keys, such as the arrows up and down, Home, End and the page keys, get QTreeView's
  // navigation.
  QTreeView::keyPressEvent(event);
}

bool TVirtualTree::viewportEvent(QEvent* event) {
  // The base handles the event first, so OnMouseLeave_m follows the tree's own leave handling.
  const bool result = QTreeView::viewportEvent(event);
  if (event->type() == QEvent::Leave && OnMouseLeave_m) OnMouseLeave_m(this);
  return result;
}

// ---- drag and drop -----------------------------------------------------------------------

void TVirtualTree::HandleDragOver(QDragMoveEvent* event, TDragState state) {
  // effect starts as the proposed action and accept as false; the handler may change both.
  Qt::DropAction effect = event->proposedAction();
  bool accept = false;
  if (OnDragOver)
    OnDragOver(this, event->source(), event->mimeData(), event->modifiers(), state,
               event->position().toPoint(), effect, accept);
  // dropEvent acts on the last verdict remembered here.
  FLastDragAccepted = accept;
  if (accept) {
    event->setDropAction(effect);
    event->accept();
  } else {
    event->ignore();
  }
}

void TVirtualTree::dragEnterEvent(QDragEnterEvent* event) {
  setState(DraggingState);
  // The handler is told this is the enter.
  HandleDragOver(event, dsDragEnter);
  // Qt sends no further moves to a widget that refused the enter; the drop may become
  // acceptable over another row, so keep listening and let FLastDragAccepted decide.
  if (!event->isAccepted()) {
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
  }
}

void TVirtualTree::dragMoveEvent(QDragMoveEvent* event) {
  // The base handler runs first, so the handler's accept or ignore is the final verdict.
  QTreeView::dragMoveEvent(event);  // scrolls near the edges
  HandleDragOver(event, dsDragMove);
}

void TVirtualTree::dragLeaveEvent(QDragLeaveEvent* event) {
  QTreeView::dragLeaveEvent(event);
  // A drag that leaves cannot be dropped until the handler accepts it again.
  FLastDragAccepted = false;
  if (OnDragOver) {
    Qt::DropAction effect = Qt::IgnoreAction;
    bool accept = false;
    // The handler gets no source, no data and no position for the leave.
    OnDragOver(this, nullptr, nullptr, Qt::NoModifier, dsDragLeave, QPoint(), effect, accept);
  }
}

void TVirtualTree::dropEvent(QDropEvent* event) {
  // The view's auto scrolling and its drag state end with the drop whatever the handler decides.
  stopAutoScroll();
  setState(NoState);
  if (!FLastDragAccepted || !OnDragDrop) {
    event->ignore();
    return;
  }
  // The verdict is used once, so the next drag starts from false.
  FLastDragAccepted = false;
  Qt::DropAction effect = event->proposedAction();
  OnDragDrop(this, event->source(), event->mimeData(), event->modifiers(),
             event->position().toPoint(), effect);
  // The handler's effect, for example a copy instead of a move, is reported back to the drag's
  // source.
  event->setDropAction(effect);
  event->accept();
}
