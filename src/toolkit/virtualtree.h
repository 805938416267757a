// TVirtualTree: the program's list-view control. A tree of nodes, each carrying one pointer of
// user data; the texts are asked for when a cell is painted, rows can be drawn by the owner, and
// every node keeps the height it was given when it was added.
//
// Coordinates: mouse, drag and hit-test positions are in the coordinates of the tree's viewport
// (the area below the header, without the scroll offset). Owner drawing gets a painter whose
// origin is moved down to the top of the row being painted, so cell rectangles have top 0 and
// bottom = the node's height, and x is in viewport coordinates.
//
// Columns: a tree without columns shows one column; its callbacks receive the column NoColumn.
// Column widths, hiding columns and hiding the header are the QTreeView calls (setColumnWidth,
// setColumnHidden, setHeaderHidden).
//
// Expansion: use IsExpanded / SetExpanded (not QTreeView::expand and friends), so that the
// OnExpanding / OnCollapsing notifications run. A node keeps its expanded state while it has no
// children; children added later show at once.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

class QMimeData;
class QPainter;
class TVirtualTree;
class TVirtualTreeModel;

// One row of a TVirtualTree. Nodes are created and destroyed only by their tree.
class TTreeNode {
 public:
  void* Data() const { return FData; }
  // The parent node; nullptr for a top-level node.
  TTreeNode* Parent() const;
  int ChildCount() const { return FChildRoot ? FChildRoot->FCount : 0; }
  // Position among the siblings, 0 for the first.
  int Index() const;
  int NodeHeight() const { return FHeight; }
  bool Expanded() const { return FExpanded; }
  TTreeNode* FirstChild() const { return FFirstChild; }
  TTreeNode* LastChild() const { return FLastChild; }
  TTreeNode* NextSibling() const { return FNextSibling; }
  TTreeNode* PrevSibling() const { return FPrevSibling; }
  TTreeNode* ChildAt(int position) const;  // nullptr outside 0 .. ChildCount() - 1
  // How many of the first children pred holds for, when it holds for a first part of the
  // children and for none after that (as std::partition_point); pred is asked about a few of
  // them only, logarithmic in their number.
  int PartitionPoint(const std::function<bool(TTreeNode* child)>& pred) const;

  TTreeNode(const TTreeNode&) = delete;
  TTreeNode& operator=(const TTreeNode&) = delete;

 private:
  friend class TVirtualTree;
  friend class TVirtualTreeModel;
  TTreeNode() = default;
  ~TTreeNode() = default;
  // The children are kept in a list and, for their positions, in a binary tree of their own, in
  // order of position and balanced as a treap (a heap by FPriority), so that finding a child's
  // position or the child at a position, adding and removing a child each take time logarithmic
  // in the number of siblings.
  static int CountOf(const TTreeNode* node) { return node ? node->FCount : 0; }
  void InsertChildAt(int position, TTreeNode* child);
  void RemoveChild(TTreeNode* child);
  void RotateUp(TTreeNode* child);  // child takes the place of its parent in the children's tree
  // In the children's tree, replacement takes the place of old below up (nullptr: the root).
  void Relink(TTreeNode* up, TTreeNode* old, TTreeNode* replacement);
  std::vector<TTreeNode*> Children() const;

  TTreeNode* FParent = nullptr;     // the tree's hidden root for a top-level node
  TTreeNode* FFirstChild = nullptr;
  TTreeNode* FLastChild = nullptr;
  TTreeNode* FPrevSibling = nullptr;
  TTreeNode* FNextSibling = nullptr;
  TTreeNode* FChildRoot = nullptr;  // root of the children's tree
  // This node's links in its parent's children's tree, and the size of its subtree there.
  TTreeNode* FUp = nullptr;
  TTreeNode* FLeft = nullptr;
  TTreeNode* FRight = nullptr;
  int FCount = 1;
  std::uint32_t FPriority = 0;
  void* FData = nullptr;
  int FHeight = 0;
  bool FExpanded = false;
};

// Where InsertNode and MoveTo put a node relative to the target node.
enum TVTNodeAttachMode { amInsertBefore, amInsertAfter, amAddChildFirst, amAddChildLast };

// States of OnDragOver.
enum TDragState { dsDragEnter = 0, dsDragLeave = 1, dsDragMove = 2 };

class TVirtualTree : public QTreeView {
  Q_OBJECT

 public:
  static constexpr int NoColumn = -1;
  // The format of the data that a drag of this tree's own rows carries.
  static const char* const NodeDragFormat;

  explicit TVirtualTree(QWidget* parent = nullptr);
  ~TVirtualTree() override;

  // ---- nodes -----------------------------------------------------------------------------
  // A new last child of parent (nullptr: the top level), DefaultNodeHeight high.
  TTreeNode* AddChild(TTreeNode* parent, void* userData = nullptr);
  // A new node placed relative to node (nullptr: the top level, child modes only).
  TTreeNode* InsertNode(TTreeNode* node, TVTNodeAttachMode mode, void* userData = nullptr);
  // Moves source (with its children) relative to target (nullptr: the top level, child modes
  // only). Moving a node into its own subtree, or onto itself, does nothing.
  void MoveTo(TTreeNode* source, TTreeNode* target, TVTNodeAttachMode mode);
  // Removes the node and its children; OnFreeNode runs for each, children first.
  void DeleteNode(TTreeNode* node);
  void Clear();
  int RootNodeCount() const;
  int TotalCount() const { return FTotalCount; }

  // ---- walking ---------------------------------------------------------------------------
  TTreeNode* GetFirst() const;                           // first top-level node
  TTreeNode* GetNext(TTreeNode* node) const;             // pre-order, every node
  TTreeNode* GetFirstChild(TTreeNode* node) const;       // node nullptr: the top level
  // Visible: every ancestor expanded. From a hidden node the walk starts at its visible ancestor.
  bool IsFullyVisible(TTreeNode* node) const;
  TTreeNode* GetFirstVisible() const;
  TTreeNode* GetLastVisible() const;
  TTreeNode* GetNextVisible(TTreeNode* node) const;
  TTreeNode* GetPreviousVisible(TTreeNode* node) const;

  // ---- state -----------------------------------------------------------------------------
  bool IsExpanded(TTreeNode* node) const;
  // Runs OnExpanding / OnCollapsing first; a veto leaves the node as it is. The handlers must
  // not delete the node.
  void SetExpanded(TTreeNode* node, bool expanded);
  void FullExpand(TTreeNode* node = nullptr);  // the node and all below it; nullptr: all
  TTreeNode* FocusedNode() const;
  void SetFocusedNode(TTreeNode* node);
  bool IsSelected(TTreeNode* node) const;
  void SetSelected(TTreeNode* node, bool selected);
  TTreeNode* GetFirstSelected() const;

  // ---- geometry --------------------------------------------------------------------------
  int DefaultNodeHeight() const { return FDefaultNodeHeight; }
  void SetDefaultNodeHeight(int height);
  int NodeHeight(TTreeNode* node) const { return node ? node->FHeight : 0; }
  void SetNodeHeight(TTreeNode* node, int height);
  // The node of the row at viewport height y (x is not looked at); nullptr below the last row.
  TTreeNode* GetNodeAt(int x, int y) const;
  TTreeNode* GetNodeAt(const QPoint& pt) const { return GetNodeAt(pt.x(), pt.y()); }
  // The node's whole row in viewport coordinates; empty when the node is not shown.
  QRect GetDisplayRect(TTreeNode* node) const;
  // Top of the node's row in viewport coordinates; -1 when the node is not shown.
  int GetNodeTop(TTreeNode* node) const;
  void ScrollIntoView(TTreeNode* node);

  // ---- painting --------------------------------------------------------------------------
  void InvalidateNode(TTreeNode* node);  // repaint one row
  void Invalidate();                     // repaint every row
  // Text of a cell when OnGetText leaves it alone.
  QString DefaultText;

  // ---- header ----------------------------------------------------------------------------
  int AddColumn(const QString& caption, int width);
  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  QString ColumnCaption(int column) const;
  void SetColumnCaption(int column, const QString& caption);

  // ---- sorting ---------------------------------------------------------------------------
  // Orders the children of parent (nullptr: the top level) by OnCompareNodes, stable.
  void Sort(TTreeNode* parent, int column, bool ascending = true);

  // ---- model access (for tests and for code that needs Qt's indexes) ---------------------
  QModelIndex IndexOf(TTreeNode* node, int column = 0) const;
  TTreeNode* NodeOf(const QModelIndex& index) const;

  // ---- notifications ---------------------------------------------------------------------
  // text arrives holding DefaultText.
  std::function<void(TVirtualTree* sender, TTreeNode* node, int column, QString& text)> OnGetText;
  // After the cell's own painting; the painter's origin is at the row's top (see above).
  std::function<void(TVirtualTree* sender, QPainter* painter, TTreeNode* node, int column,
                     const QRect& cellRect)>
      OnAfterCellPaint;
  // Before every paint of the rows.
  std::function<void(TVirtualTree* sender, QPainter* painter)> OnBeforePaint;
  // Does OnAfterCellPaint cover the node's whole row? The tree then leaves out its own painting
  // of that row (text, branch, selection background), which would only be painted over, and
  // marks a selected row with a frame (and, while it has the keyboard focus, the focused row
  // with a dotted one) over the owner's drawing. Unset: never.
  std::function<bool(TVirtualTree* sender, TTreeNode* node)> OnOwnerDrawsRow;
  // The selection changed; node is the first selected node or nullptr.
  std::function<void(TVirtualTree* sender, TTreeNode* node)> OnChange;
  std::function<void(TVirtualTree* sender, TTreeNode* node, bool& allowed)> OnExpanding;
  std::function<void(TVirtualTree* sender, TTreeNode* node, bool& allowed)> OnCollapsing;
  // After the tree's own handling of the press (focus and selection already moved); also for
  // the second press of a double click, after OnDblClick.
  std::function<void(TVirtualTree* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                     int x, int y)>
      OnMouseDown;
  std::function<void(TVirtualTree* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                     int x, int y)>
      OnMouseUp;
  std::function<void(TVirtualTree* sender, Qt::KeyboardModifiers shift, int x, int y)> OnMouseMove;
  // The mouse left the rows, after the tree's own handling of that.
  std::function<void(TVirtualTree* sender)> OnMouseLeave_m;
  // A left-button press and release inside the rows, without a drag in between.
  std::function<void(TVirtualTree* sender)> OnClick;
  // A left double click; a node with children has been expanded or collapsed just before.
  std::function<void(TVirtualTree* sender)> OnDblClick;
  // A Qt key code, before the tree's own handling (arrows, Home, End, pages; Left and Right
  // also collapse and expand; + - * expand, collapse, expand all below); set key to 0 to keep
  // the tree from handling the key.
  std::function<void(TVirtualTree* sender, int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
  // May a drag of the node start? allowed arrives false.
  std::function<void(TVirtualTree* sender, TTreeNode* node, int column, bool& allowed)>
      OnDragAllowed;
  // source is the widget the drag started in when it started in this program (this tree for
  // its own rows), else nullptr; data is nullptr for dsDragLeave. accept arrives false;
  // effect arrives holding the proposed action.
  std::function<void(TVirtualTree* sender, QObject* source, const QMimeData* data,
                     Qt::KeyboardModifiers shift, TDragState state, const QPoint& pt,
                     Qt::DropAction& effect, bool& accept)>
      OnDragOver;
  // Only after the last OnDragOver accepted. effect arrives holding the proposed action.
  std::function<void(TVirtualTree* sender, QObject* source, const QMimeData* data,
                     Qt::KeyboardModifiers shift, const QPoint& pt, Qt::DropAction& effect)>
      OnDragDrop;
  // A node is being destroyed (DeleteNode, Clear, the tree's destruction).
  std::function<void(TVirtualTree* sender, TTreeNode* node)> OnFreeNode;
  // < 0, 0, > 0 like strcmp; used by Sort only.
  std::function<int(TVirtualTree* sender, TTreeNode* node1, TTreeNode* node2, int column)>
      OnCompareNodes;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  friend class TVirtualTreeModel;
  TTreeNode* NewNode(void* userData);
  // The parent and the position in its children that an attach mode names; false when none.
  bool ResolveAttach(TTreeNode* target, TVTNodeAttachMode mode, TTreeNode*& parent,
                     int& position) const;
  static TTreeNode* ShownAncestor(TTreeNode* node);  // the row that stands for a hidden node
  void FreeSubtree(TTreeNode* node);
  void SyncExpanded(TTreeNode* node);  // the view follows the node's expanded flag
  bool InBranchArea(TTreeNode* node, const QPoint& pos) const;
  // The selected or focused owner-drawn row's frame over the owner's drawing.
  void MarkOwnerDrawnRow(QPainter* painter, const QModelIndex& index, const QRect& row) const;
  // Repaints the focused row whole when rows are owner-drawn (its focus frame runs along the
  // whole row, where Qt repaints only the first column's text part).
  void UpdateFocusedRow(const QModelIndex& index);
  void StartNodeDrag();
  void HandleDragOver(QDragMoveEvent* event, TDragState state);
  QString CellText(TTreeNode* node, int column) const;  // for the model
  int CallbackColumn(int column) const { return FColumns.empty() ? NoColumn : column; }

  TVirtualTreeModel* FModel = nullptr;
  TTreeNode* FRoot = nullptr;
  int FTotalCount = 0;
  std::minstd_rand FPriorities;  // of new nodes in their parent's children's tree
  int FDefaultNodeHeight = 18;
  std::vector<QString> FColumns;
  // mouse
  bool FLeftPressed = false;   // a left press in the rows that may still become a click
  QPoint FPressPos;
  TTreeNode* FPressNode = nullptr;
  bool FDragTried = false;     // the current press already asked OnDragAllowed
  bool FLastDragAccepted = false;
};
