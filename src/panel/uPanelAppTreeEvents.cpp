// The panel's handlers of the two trees' events, wired by the constructor. Texts and painting
// are in uPanelAppPaint.cpp, the mouse, keys and drag and drop in uPanelAppMouse.cpp.
#include "core/hub.h"
#include "panel/uPanelApp.h"
#include "toolkit/virtualtree.h"

void TPanelApp::WireTrees() {
  mainViewGuard_ = vsMainView;
  visitedSitesGuard_ = vsVisitedSites;

  // Each handler captures this; UnwireTree sets each of them back to null.
  vsVisitedSites->OnGetText = [this](TVirtualTree* s, TTreeNode* n, int c, QString& t) {
    vsVisitedSitesGetText(s, n, c, t);
  };
  vsVisitedSites->OnDblClick = [this](TVirtualTree* s) { vsVisitedSitesDblClick(s); };
  vsVisitedSites->OnCompareNodes = [this](TVirtualTree*, TTreeNode* a, TTreeNode* b, int c) {
    return vsVisitedSitesCompareNodes(a, b, c);
  };
  // A row freed by the tree (also with its parent) leaves no pointer to it behind.
  vsVisitedSites->OnFreeNode = [this](TVirtualTree*, TTreeNode* node) {
    // The cell is cleared only when it points to this very node; a freed node the cell doesn't
    // refer to leaves its Node as it is.
    if (TVisitedCellData* cell = VisitedNodeCell(node); cell && cell->Node == node)
      cell->Node = nullptr;
  };

  vsMainView->OnGetText = [this](TVirtualTree* s, TTreeNode* n, int c, QString& t) {
    vsMainViewGetText(s, n, c, t);
  };
  vsMainView->OnAfterCellPaint = [this](TVirtualTree* s, QPainter* p, TTreeNode* n, int c,
                                        const QRect& r) { vsMainViewAfterCellPaint(s, p, n, c, r); };
  vsMainView->OnBeforePaint = [this](TVirtualTree* s, QPainter* p) { vsMainViewBeforePaint(s, p); };
  // Every row with a cell is drawn whole; the tree's own text beneath it would not show.
  vsMainView->OnOwnerDrawsRow = [this](TVirtualTree*, TTreeNode* n) {
    return MainNodeCell(n) != nullptr;
  };
  vsMainView->OnChange = [this](TVirtualTree* s, TTreeNode* n) { vsMainViewChange(s, n); };
  vsMainView->OnMouseDown = [this](TVirtualTree* s, Qt::MouseButton b, Qt::KeyboardModifiers m,
                                   int x, int y) { vsMainViewMouseDown(s, b, m, x, y); };
  vsMainView->OnMouseMove = [this](TVirtualTree* s, Qt::KeyboardModifiers m, int x, int y) {
    vsMainViewMouseMove(s, m, x, y);
  };
  vsMainView->OnMouseLeave_m = [this](TVirtualTree* s) { vsMainViewMouseLeave(s); };
  vsMainView->OnDblClick = [this](TVirtualTree* s) { vsMainViewDblClick(s); };
  vsMainView->OnClick = [this](TVirtualTree* s) { vsMainViewClick(s); };
  vsMainView->OnKeyDown = [this](TVirtualTree* s, int& k, Qt::KeyboardModifiers m) {
    vsMainViewKeyDown(s, k, m);
  };
  vsMainView->OnDragAllowed = [this](TVirtualTree* s, TTreeNode* n, int c, bool& a) {
    vsMainViewDragAllowed(s, n, c, a);
  };
  vsMainView->OnDragOver = [this](TVirtualTree* s, QObject* src, const QMimeData* d,
                                  Qt::KeyboardModifiers m, TDragState st, const QPoint& pt,
                                  Qt::DropAction& e, bool& a) {
    // The drag state is passed on as an int, which vsMainViewDragOver compares with dsDragMove.
    vsMainViewDragOver(s, src, d, m, static_cast<int>(st), pt, e, a);
  };
  vsMainView->OnDragDrop = [this](TVirtualTree* s, QObject* src, const QMimeData* d,
                                  Qt::KeyboardModifiers m, const QPoint& pt, Qt::DropAction& e) {
    vsMainViewDragDrop(s, src, d, m, pt, e);
  };
  vsMainView->OnCollapsing = [this](TVirtualTree* s, TTreeNode* n, bool& a) {
    vsMainViewCollapsing(s, n, a);
  };
  vsMainView->OnExpanding = [this](TVirtualTree* s, TTreeNode* n, bool& a) {
    vsMainViewExpanding(s, n, a);
  };
  // One group cell serves both the header node and the lately node, so each freed node clears only
  // the pointer that refers to it. Freeing the header also clears the group's HeaderNode, so
  // nothing else keeps a pointer to the freed row.
  vsMainView->OnFreeNode = [this](TVirtualTree*, TTreeNode* node) {
    TCellData* cell = MainNodeCell(node);
    if (!cell) return;
    if (cell->Node == node) {
      cell->Node = nullptr;
      if (cell->Group && cell->Group->HeaderNode == node) cell->Group->HeaderNode = nullptr;
    }
    if (cell->LatelyNode == node) cell->LatelyNode = nullptr;
  };
}

void TPanelApp::UnwireTree(TVirtualTree* Tree) {
  // Clears every handler WireTrees sets on either tree, OnCompareNodes included. Handlers that
  // were never set on this tree are set to null just the same.
  Tree->OnGetText = nullptr;
  Tree->OnAfterCellPaint = nullptr;
  Tree->OnBeforePaint = nullptr;
  Tree->OnOwnerDrawsRow = nullptr;
  Tree->OnChange = nullptr;
  Tree->OnExpanding = nullptr;
  Tree->OnCollapsing = nullptr;
  Tree->OnMouseDown = nullptr;
  Tree->OnMouseMove = nullptr;
  Tree->OnMouseLeave_m = nullptr;
  Tree->OnClick = nullptr;
  Tree->OnDblClick = nullptr;
  Tree->OnKeyDown = nullptr;
  Tree->OnDragAllowed = nullptr;
  Tree->OnDragOver = nullptr;
  Tree->OnDragDrop = nullptr;
  Tree->OnFreeNode = nullptr;
  Tree->OnCompareNodes = nullptr;
}

// Wired but empty: a change in vsMainView has no effect here.
void TPanelApp::vsMainViewChange(TVirtualTree*, TTreeNode*) {}

// Every group may always fold.
void TPanelApp::vsMainViewCollapsing(TVirtualTree*, TTreeNode*, bool& Allowed) { Allowed = true; }

// Every group may always unfold.
void TPanelApp::vsMainViewExpanding(TVirtualTree*, TTreeNode*, bool& Allowed) { Allowed = true; }
