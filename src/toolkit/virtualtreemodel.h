// The item model that TVirtualTree shows: a thin view of the tree's own nodes. Only the tree
// changes the nodes, and it tells the model's views through the begin/end calls below.
#pragma once

#include <QAbstractItemModel>
#include <functional>

class TTreeNode;
class TVirtualTree;

class TVirtualTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  TVirtualTreeModel(TVirtualTree* tree, TTreeNode* root);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  TTreeNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(TTreeNode* node, int column = 0) const;

  // The tree's changes, wrapped in the matching notifications.
  void InsertChild(TTreeNode* parent, int position, TTreeNode* node);
  void RemoveChild(TTreeNode* node);
  bool MoveChild(TTreeNode* node, TTreeNode* newParent, int position);  // position before removal
  void NotifyHeightChanged(TTreeNode* node);
  void AddColumn();  // after the tree appended a column caption
  void NotifyHeaderChanged(int column);
  void Reset(const std::function<void()>& change);
  void Reorder(TTreeNode* parent, const std::function<void()>& change);

 private:
  TVirtualTree* FTree;
  TTreeNode* FRoot;
};
