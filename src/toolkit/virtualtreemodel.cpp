/*
 * Presents the tree's own nodes to Qt views. Each index carries a pointer to its node, its row is
 * the node's place among its parent's children, and the root node stands for the invalid index.
 * The query methods read nodes and ask the tree for cell text, column count and captions, and
 * every node reports the same column count, never below one. The mutating methods make the tree's
 * change between the matching begin/end notifications, so node changes must go through them for
 * views to keep valid indexes.
 */
#include "toolkit/virtualtreemodel.h"

#include <QSize>
#include <algorithm>

#include "toolkit/virtualtree.h"

TVirtualTreeModel::TVirtualTreeModel(TVirtualTree* tree, TTreeNode* root)
    : QAbstractItemModel(tree), FTree(tree), FRoot(root) {}

TTreeNode* TVirtualTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TVirtualTreeModel::IndexOf(TTreeNode* node, int column) const {
  // The root has no row of its own: it is the invalid parent of the top-level rows.
  if (!node || node == FRoot || !node->FParent) return QModelIndex();
  return createIndex(node->Index(), column, node);
}

QModelIndex TVirtualTreeModel::index(int row, int column, const QModelIndex& parent) const {
  // columnCount is at least 1, so a tree reporting no columns still shows column 0.
  if (row < 0 || column < 0 || column >= columnCount(parent)) return QModelIndex();
  // Only column 0 has children, matching parent(), which always returns column 0.
  if (parent.isValid() && parent.column() != 0) return QModelIndex();
  const TTreeNode* p = parent.isValid() ? NodeOf(parent) : FRoot;
  if (row >= p->ChildCount()) return QModelIndex();
  return createIndex(row, column, p->ChildAt(row));
}

QModelIndex TVirtualTreeModel::parent(const QModelIndex& child) const {
  TTreeNode* node = NodeOf(child);
  // A child of the root gets the invalid parent.
  if (!node || !node->FParent || node->FParent == FRoot) return QModelIndex();
  return createIndex(node->FParent->Index(), 0, node->FParent);
}

int TVirtualTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  const TTreeNode* p = parent.isValid() ? NodeOf(parent) : FRoot;
  return p->ChildCount();
}

int TVirtualTreeModel::columnCount(const QModelIndex&) const {
  return std::max(1, FTree->ColumnCount());
}

bool TVirtualTreeModel::hasChildren(const QModelIndex& parent) const {
  return rowCount(parent) > 0;
}

QVariant TVirtualTreeModel::data(const QModelIndex& index, int role) const {
  TTreeNode* node = NodeOf(index);
  if (!node) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
      return FTree->CellText(node, index.column());
    case Qt::SizeHintRole:
      // A width of -1 leaves the width to the view; only the node's height is given.
      return QSize(-1, node->FHeight);
    default:
      return QVariant();
  }
}

QVariant TVirtualTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  if (section < 0 || section >= FTree->ColumnCount()) return QVariant();
  return FTree->ColumnCaption(section);
}

Qt::ItemFlags TVirtualTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void TVirtualTreeModel::InsertChild(TTreeNode* parent, int position, TTreeNode* node) {
  // Views must be told before the node is added; position runs from 0 to the child count.
  beginInsertRows(IndexOf(parent), position, position);
  parent->InsertChildAt(position, node);
  endInsertRows();
}

void TVirtualTreeModel::RemoveChild(TTreeNode* node) {
  TTreeNode* parent = node->FParent;
  // The row is read before removal, when it still names the node.
  const int row = node->Index();
  beginRemoveRows(IndexOf(parent), row, row);
  parent->RemoveChild(node);
  endRemoveRows();
}

bool TVirtualTreeModel::MoveChild(TTreeNode* node, TTreeNode* newParent, int position) {
  TTreeNode* oldParent = node->FParent;
  const int row = node->Index();
  // Inserting at its own row or just after it would leave the node in place, and beginMoveRows
  // refuses such a move.
  if (oldParent == newParent && (position == row || position == row + 1)) return false;
  // beginMoveRows also refuses a move into the node's own subtree, and then nothing changes.
  if (!beginMoveRows(IndexOf(oldParent), row, row, IndexOf(newParent), position)) return false;
  oldParent->RemoveChild(node);
  // Removal shifts later siblings up. For example, with row 2 and position 5 under one parent, the
  // node is inserted at 4, so it lands just before the node that was at 5.
  newParent->InsertChildAt(oldParent == newParent && position > row ? position - 1 : position,
                           node);
  endMoveRows();
  return true;
}

void TVirtualTreeModel::NotifyHeightChanged(TTreeNode* node) {
  const QModelIndex first = IndexOf(node, 0);
  // Size hints are asked per cell, so the whole row is announced.
  emit dataChanged(first, first.siblingAtColumn(columnCount() - 1), {Qt::SizeHintRole});
}

void TVirtualTreeModel::AddColumn() {
  const int n = FTree->ColumnCount();
  // columnCount already reported one column through std::max, so only its caption is new.
  if (n <= 1) {  // the one column was there already
    emit headerDataChanged(Qt::Horizontal, 0, 0);
    return;
  }
  // Only the root's columns are announced: every node has the same count, and columns are
  // appended, so no existing index changes.
  beginInsertColumns(QModelIndex(), n - 1, n - 1);
  endInsertColumns();
}

void TVirtualTreeModel::NotifyHeaderChanged(int column) {
  emit headerDataChanged(Qt::Horizontal, column, column);
}

void TVirtualTreeModel::Reset(const std::function<void()>& change) {
  // Every index and persistent index is invalid after the reset.
  beginResetModel();
  change();
  endResetModel();
}

void TVirtualTreeModel::Reorder(TTreeNode* parent, const std::function<void()>& change) {
  const QModelIndex parentIndex = IndexOf(parent);
  emit layoutAboutToBeChanged({QPersistentModelIndex(parentIndex)},
                              QAbstractItemModel::VerticalSortHint);
  // Remember which node every persistent index of this parent's children points at.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList from, to;
  std::vector<TTreeNode*> nodes;
  for (const QModelIndex& idx : before) {
    if (idx.parent() == parentIndex) {
      from.append(idx);
      nodes.push_back(NodeOf(idx));
    }
  }
  change();
  // Each node's row is read again after the change, and the column is kept.
  for (int i = 0; i < from.size(); ++i)
    to.append(createIndex(nodes[static_cast<std::size_t>(i)]->Index(), from[i].column(),
                          nodes[static_cast<std::size_t>(i)]));
  changePersistentIndexList(from, to);
  emit layoutChanged({QPersistentModelIndex(parentIndex)}, QAbstractItemModel::VerticalSortHint);
}
