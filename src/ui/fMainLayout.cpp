// The main window's widgets: the tool bars, the site list with the first-start hint, the
// network-activity pane under its splitter, the status bar and the timers; and the pane's
// opening, closing and sizing.
#include "ui/fMain.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "toolkit/virtualtree.h"
#include "ui/fMainParts.h"
#include "ui/uSettingsSaver.h"

using namespace fmain;

namespace {

// A column layout without margins or spacing: the panels of the main window fit edge to edge.
QVBoxLayout* FlatColumn(QWidget* parent) {
  auto* lay = new QVBoxLayout(parent);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  return lay;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The label that gives way

QString TOneLineLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize TOneLineLabel::minimumSizeHint() const {
  const QSize whole = QLabel::minimumSizeHint();
  return QSize(std::min(whole.width(), fontMetrics().horizontalAdvance(QChar(0x2026)) +
                                           2 * frameWidth() + 2 * margin()),
               whole.height());
}

void TOneLineLabel::paintEvent(QPaintEvent* e) {
  if (ShownText() == text()) return QLabel::paintEvent(e);
  QPainter p(this);
  drawFrame(&p);
  style()->drawItemText(&p, contentsRect(), Qt::TextSingleLine | alignment(), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}

bool TOneLineLabel::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    if (ShownText() != text())
      QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QLabel::event(e);
}

// ---------------------------------------------------------------------------------------------
// The splitter

THistorySplitter::THistorySplitter(QWidget* parent, TfrmMain* owner)
    : QFrame(parent), owner_(owner) {
  setFixedHeight(5);
  setFrameShape(QFrame::NoFrame);
}

void THistorySplitter::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || cursor().shape() != Qt::SplitVCursor) return;
  dragging_ = true;
  startY_ = e->globalPosition().toPoint().y();
  startH_ = owner_->PaneHeight();
}

void THistorySplitter::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return;
  int h = startH_ - (e->globalPosition().toPoint().y() - startY_);
  if (h < MinSize) h = 0;  // snapped shut; the moved handler opens it at MinSize again
  // Leave the list above at least 30 pixels, and never less than its minimum height: the
  // pane takes the list's room only, and the window keeps its size.
  const int listHeight = owner_->pnMain2 ? owner_->pnMain2->height() : 0;
  const int listLeast =
      std::max(30, owner_->pnMain2 ? owner_->pnMain2->minimumSizeHint().height() : 0);
  const int room = owner_->PaneHeight() + listHeight - listLeast;
  if (h > room) h = std::max(room, MinSize);
  owner_->SetPaneHeight(h);
}

void THistorySplitter::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_ || e->button() != Qt::LeftButton) return;
  dragging_ = false;
  if (OnMoved) OnMoved();
}

// ---------------------------------------------------------------------------------------------
// The form's widgets

void TfrmMain::BuildForm() {
  auto* central = new QWidget(this);
  central->setObjectName("pnMainBack");
  QVBoxLayout* root = FlatColumn(central);
  BuildToolBars(central, root);
  BuildSiteList(central, root);
  BuildHistoryPane(central, root);
  setCentralWidget(central);
  BuildStatusBar();
  BuildTimers();
  ConnectControls();

  // The design size of the client area.
  resize(647, 586);
  UpdateNormalBounds();
}

// Tool bars: the site actions at the left, Options and About at the right.
void TfrmMain::BuildToolBars(QWidget* central, QVBoxLayout* root) {
  pnMainToolBar = new QWidget(central);
  pnMainToolBar->setObjectName("pnMainToolBar");
  auto* tbLay = new QHBoxLayout(pnMainToolBar);
  tbLay->setContentsMargins(2, 2, 2, 2);
  TntToolBar1 = new QToolBar(pnMainToolBar);
  TntToolBar1->setObjectName("TntToolBar1");
  TntToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
  acAddSite = new QAction("Add Website...", this);
  acAddSite->setObjectName("acAddSite");
  acAddSite->setShortcut(QKeySequence(Qt::Key_Insert));
  acEditSite = new QAction("Edit Website...", this);
  acEditSite->setObjectName("acEditSite");
  acDeleteSite = new QAction("Delete Website...", this);
  acDeleteSite->setObjectName("acDeleteSite");
  acDeleteSite->setShortcut(QKeySequence(Qt::Key_Delete));
  acAddAsNewSite = new QAction("Add as Website...", this);
  acAddAsNewSite->setObjectName("acAddAsNewSite");
  acClearAll = new QAction("Clear history", this);
  acClearAll->setObjectName("acClearAll");
  acSaveChanges = new QAction("Save", this);
  acSaveChanges->setObjectName("acSaveChanges");
  for (QAction* a : {acAddSite, acEditSite, acDeleteSite}) {
    a->setIconText(a->text());  // keep the "..." on the buttons
    TntToolBar1->addAction(a);
    if (QWidget* b = TntToolBar1->widgetForAction(a)) b->setMinimumSize(109, 55);
  }
  TntToolBar3 = new QToolBar(pnMainToolBar);
  TntToolBar3->setObjectName("TntToolBar3");
  TntToolBar3->setToolButtonStyle(Qt::ToolButtonTextOnly);
  btOptions = TntToolBar3->addAction("Options...");
  btOptions->setObjectName("btOptions");
  btHelp = TntToolBar3->addAction("About...");
  btHelp->setObjectName("btHelp");
  for (QAction* a : {btOptions, btHelp}) {
    a->setIconText(a->text());
    if (QWidget* b = TntToolBar3->widgetForAction(a)) b->setMinimumSize(62, 55);
  }
  tbLay->addWidget(TntToolBar1);
  tbLay->addStretch(1);
  tbLay->addWidget(TntToolBar3);
  root->addWidget(pnMainToolBar);
}

// The site list with the first-start hint and the "Initializing..." text over it.
void TfrmMain::BuildSiteList(QWidget* central, QVBoxLayout* root) {
  pnMain2 = new QWidget(central);
  pnMain2->setObjectName("pnMain2");
  QVBoxLayout* m2Lay = FlatColumn(pnMain2);
  pnMainListHolder = new QWidget(pnMain2);
  pnMainListHolder->setObjectName("pnMainListHolder");
  QVBoxLayout* lhLay = FlatColumn(pnMainListHolder);
  vsMainView = new TVirtualTree(pnMainListHolder);
  vsMainView->setObjectName("vsMainView");
  lhLay->addWidget(vsMainView);
  m2Lay->addWidget(pnMainListHolder);
  root->addWidget(pnMain2, 1);

  pnStartUpHelp = new QFrame(pnMainListHolder);
  pnStartUpHelp->setObjectName("pnStartUpHelp");
  pnStartUpHelp->setFrameShape(QFrame::StyledPanel);
  pnStartUpHelp->setAutoFillBackground(true);
  auto* hintLay = new QVBoxLayout(pnStartUpHelp);
  lbStartUpHelpCaption = new QLabel("Hint for first time users:", pnStartUpHelp);
  lbStartUpHelpCaption->setObjectName("lbStartUpHelpCaption");
  QFont bold = lbStartUpHelpCaption->font();
  bold.setBold(true);
  lbStartUpHelpCaption->setFont(bold);
  auto* hintText = new QLabel(
      "Add web pages of your interest to this list by drag and dropping links and bookmarks from "
      "your web browser, or by using the \"Add Website\" button",
      pnStartUpHelp);
  hintText->setWordWrap(true);
  btStartUpHintClose = new QPushButton("Close", pnStartUpHelp);
  btStartUpHintClose->setObjectName("btStartUpHintClose");
  hintLay->addWidget(lbStartUpHelpCaption);
  hintLay->addWidget(hintText);
  hintLay->addWidget(btStartUpHintClose, 0, Qt::AlignRight);
  pnStartUpHelp->setFixedWidth(300);
  pnStartUpHelp->adjustSize();
  pnStartUpHelp->hide();

  pnMainListHolder->installEventFilter(this);  // the hint follows the list's width

  lbInitializing = new QLabel("Initializing...", pnMainListHolder);
  lbInitializing->setObjectName("lbInitializing");
  lbInitializing->move(20, 40);
  lbInitializing->adjustSize();

  // The list's context menu.
  TntPopupMenu1 = new QMenu(this);
  TntPopupMenu1->setObjectName("TntPopupMenu1");
  TntPopupMenu1->addAction(acAddSite);
  TntPopupMenu1->addAction(acEditSite);
  TntPopupMenu1->addAction(acDeleteSite);
  // Insert and Delete are the site list's keys: they act while the list has the focus, not in
  // the network-activity pane. The list's menu still shows them.
  for (QAction* a : {acAddSite, acDeleteSite}) {
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    vsMainView->addAction(a);
  }
  vsMainView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(vsMainView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { TntPopupMenu1->popup(vsMainView->viewport()->mapToGlobal(p)); });
}

// The network-activity pane: splitter, holder, caption strip, list.
void TfrmMain::BuildHistoryPane(QWidget* central, QVBoxLayout* root) {
  spHistorySizeSplitter = new THistorySplitter(central, this);
  spHistorySizeSplitter->setObjectName("spHistorySizeSplitter");
  root->addWidget(spHistorySizeSplitter);
  pnDownerSpaceHolder = new QWidget(central);
  pnDownerSpaceHolder->setObjectName("pnDownerSpaceHolder");
  QVBoxLayout* dLay = FlatColumn(pnDownerSpaceHolder);
  pnDownerCaption = new QWidget(pnDownerSpaceHolder);
  pnDownerCaption->setObjectName("pnDownerCaption");
  pnDownerCaption->setFixedHeight(CaptionStripHeightPx);
  auto* cLay = new QHBoxLayout(pnDownerCaption);
  cLay->setContentsMargins(4, 0, 4, 0);
  cLay->setSpacing(5);
  btShowHideHistory = new QPushButton("Hide", pnDownerCaption);
  btShowHideHistory->setObjectName("btShowHideHistory");
  lbNetworkInfo = new TOneLineLabel("Network monitoring is being initialized...", pnDownerCaption);
  lbNetworkInfo->setObjectName("lbNetworkInfo");
  lbNetworkMoreInfo = new QLabel("more info...", pnDownerCaption);
  lbNetworkMoreInfo->setObjectName("lbNetworkMoreInfo");
  lbNetworkMoreInfo->setCursor(Qt::PointingHandCursor);
  QFont ul = lbNetworkMoreInfo->font();
  ul.setUnderline(true);
  lbNetworkMoreInfo->setFont(ul);
  lbNetworkMoreInfo->setStyleSheet("color: palette(link);");
  lbNetworkMoreInfo->installEventFilter(this);
  btAddAsNewSite = new QPushButton(acAddAsNewSite->text(), pnDownerCaption);
  btAddAsNewSite->setObjectName("btAddAsNewSite");
  cLay->addWidget(btShowHideHistory);
  cLay->addWidget(lbNetworkInfo);
  cLay->addWidget(lbNetworkMoreInfo);
  cLay->addStretch(1);
  cLay->addWidget(btAddAsNewSite);
  vsVisitedSites = new TVirtualTree(pnDownerSpaceHolder);
  vsVisitedSites->setObjectName("vsVisitedSites");
  vsVisitedSites->setMinimumHeight(0);
  // Two columns: the address with its referrer, taking the room, and the visit count.
  vsVisitedSites->AddColumn(QString(), 0);
  vsVisitedSites->AddColumn(QString(),
                            vsVisitedSites->fontMetrics().horizontalAdvance("Visits: 00000000"));
  vsVisitedSites->header()->setStretchLastSection(false);
  vsVisitedSites->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  dLay->addWidget(pnDownerCaption);
  dLay->addWidget(vsVisitedSites, 1);
  root->addWidget(pnDownerSpaceHolder);
  SetPaneHeight(CaptionStripHeightPx);
}

// Status bar: four panels of 300, 220, 220 and 50 pixels.
void TfrmMain::BuildStatusBar() {
  const int widths[4] = {300, 220, 220, 50};
  statusBar()->setObjectName("stStatusBar");
  for (int i = 0; i < 4; ++i) {
    stStatusPanels[i] = new QLabel(this);
    stStatusPanels[i]->setObjectName(QString("stStatusPanel%1").arg(i));
    stStatusPanels[i]->setFixedWidth(widths[i]);
    statusBar()->addWidget(stStatusPanels[i]);
  }
}

// The panel's timer every second, the catalogue's every 450 ms; both run from the start and do
// nothing until the set-up is done.
void TfrmMain::BuildTimers() {
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  tmServiceTimer = new QTimer(this);
  tmServiceTimer->setObjectName("tmServiceTimer");
  tmServiceTimer->setInterval(450);
  connect(Timer1, &QTimer::timeout, this, &TfrmMain::Timer1Timer);
  connect(tmServiceTimer, &QTimer::timeout, this, &TfrmMain::tmServiceTimerTimer);
  Timer1->start();
  tmServiceTimer->start();
}

// The buttons, actions and key handler to their handlers.
void TfrmMain::ConnectControls() {
  connect(btShowHideHistory, &QPushButton::clicked, this, &TfrmMain::btShowHideHistoryClick);
  spHistorySizeSplitter->OnMoved = [this] { spHistorySizeSplitterMoved(); };
  connect(btOptions, &QAction::triggered, this, &TfrmMain::btOptionsClick);
  connect(btHelp, &QAction::triggered, this, &TfrmMain::btHelpClick);
  connect(btStartUpHintClose, &QPushButton::clicked, this, &TfrmMain::btStartUpHintCloseClick);
  connect(btAddAsNewSite, &QPushButton::clicked, acAddAsNewSite, &QAction::trigger);
  connect(acAddSite, &QAction::triggered, this, &TfrmMain::acOnAddSite);
  connect(acEditSite, &QAction::triggered, this, &TfrmMain::acEditSiteExecute);
  connect(acDeleteSite, &QAction::triggered, this, &TfrmMain::acDeleteSiteExecute);
  connect(acAddAsNewSite, &QAction::triggered, this, &TfrmMain::acAddAsNewSiteExecute);
  connect(acAddAsNewSite, &QAction::changed, this,
          [this] { btAddAsNewSite->setEnabled(acAddAsNewSite->isEnabled()); });
  vsVisitedSites->OnKeyDown = [this](TVirtualTree*, int& key, Qt::KeyboardModifiers shift) {
    vsVisitedSitesKeyDown(key, shift);
  };
  // The action states follow whenever the program goes idle.
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          &TfrmMain::TntActionList1Update);
  TntActionList1Update();
}

// ---------------------------------------------------------------------------------------------
// The network-activity pane

int TfrmMain::CaptionStripHeight() const { return CaptionStripHeightPx; }

int TfrmMain::PaneHeight() const { return pnDownerSpaceHolder->maximumHeight(); }

// An open pane is never higher than its bound (but not below the splitter's MinSize), so that the
// window fits the available area of its screen.
void TfrmMain::SetPaneHeight(int h) {
  if (h > CaptionStripHeight() && spHistorySizeSplitter)
    h = std::min(h, std::max(PaneHeightBound(), spHistorySizeSplitter->MinSize));
  const int before = height();
  pnDownerSpaceHolder->setFixedHeight(std::max(h, 0));
  // A closed pane shows its caption strip only.
  if (vsVisitedSites) vsVisitedSites->setVisible(h > CaptionStripHeight());
  if (!isVisible()) return;
  // The window takes its new minimum height now; one that grew for the pane is kept on its
  // screen, frame and all.
  ActivateLayouts();
  if (height() > before) {
    FitFramePending = true;
    FitFrameToScreen();
  }
}

void TfrmMain::ActivateLayouts() {
  if (centralWidget() && centralWidget()->layout()) centralWidget()->layout()->activate();
  if (layout()) layout()->activate();
}

// The highest the pane may be: the available height of the window's screen less the window
// manager's frame (when the window has one) and the least height of everything else in the
// window.
int TfrmMain::PaneHeightBound() {
  const QScreen* s = screen();
  if (!s) return std::numeric_limits<int>::max();
  ActivateLayouts();  // the least heights as they are now
  const int frame = frameGeometry().height() - geometry().height();
  const int others = minimumSizeHint().height() - PaneHeight();
  return s->availableGeometry().height() - frame - others;
}

// The strip's layout keeps the link 5 pixels after the label's text, whose width follows its
// caption. The first-start hint stands 25 pixels in from the list's top right corner; while it
// shows, the list keeps the height to hold it whole with its Close button (the window's minimum
// height follows), and in a list narrower than the hint's place it is moved in.
void TfrmMain::ArrangeControls() {
  if (!pnStartUpHelp || !vsMainView || !pnMainListHolder) return;
  constexpr int Offset = 25;
  if (pnStartUpHelp->isHidden()) {
    pnMainListHolder->setMinimumHeight(0);
    return;
  }
  // Its height for its width in the fonts of now (the set-up changes them after it is built).
  const int hintHeight = pnStartUpHelp->hasHeightForWidth()
                             ? pnStartUpHelp->heightForWidth(pnStartUpHelp->width())
                             : pnStartUpHelp->sizeHint().height();
  pnStartUpHelp->resize(pnStartUpHelp->width(), hintHeight);
  QWidget* viewport = vsMainView->viewport();
  const QRect area(viewport->mapTo(pnMainListHolder, QPoint(0, 0)), viewport->size());
  // The list's frame lies outside its visible area (it shows no header).
  const int around = 2 * vsMainView->frameWidth();
  pnMainListHolder->setMinimumHeight(Offset + hintHeight + Offset + around);
  const int left = std::max(area.left(), vsMainView->width() - pnStartUpHelp->width() - Offset);
  const int top = std::max(area.top(), std::min(Offset, area.top() + area.height() - hintHeight));
  pnStartUpHelp->move(left, top);
}

void TfrmMain::UpdateHistoryButton() {
  const bool open = PaneHeight() > CaptionStripHeight();
  if (!open) {
    btShowHideHistory->setText("Show Network activity...");
    spHistorySizeSplitter->setCursor(Qt::ArrowCursor);
    vsVisitedSites->setFocusPolicy(Qt::ClickFocus);
    // The focus left in the closed pane or on its strip (its button was clicked) goes back to
    // the site list, whose keys Insert and Delete then act again.
    const QWidget* focused = QApplication::focusWidget();
    if (focused && pnDownerSpaceHolder->isAncestorOf(focused)) vsMainView->setFocus();
  } else {
    btShowHideHistory->setText("Hide Network activity");
    spHistorySizeSplitter->setCursor(Qt::SplitVCursor);
    vsVisitedSites->setFocusPolicy(Qt::StrongFocus);
    if (isVisible()) vsVisitedSites->setFocus();
  }
}

void TfrmMain::btShowHideHistoryClick() {
  if (PaneHeight() > CaptionStripHeight()) {
    AppSettings->SetValueByID(SettIDHistoryHeight, TSettingValue(PaneHeight()));
    SetPaneHeight(CaptionStripHeight());
  } else {
    OpenHistoryPane();
  }
  UpdateHistoryButton();
}

void TfrmMain::OpenHistoryPane() {
  int h = AppSettings->GetValueByID(SettIDHistoryHeight).AsInteger();
  if (h <= spHistorySizeSplitter->MinSize) h = spHistorySizeSplitter->MinSize;
  SetPaneHeight(h);
}

void TfrmMain::spHistorySizeSplitterMoved() {
  if (PaneHeight() < 10) SetPaneHeight(spHistorySizeSplitter->MinSize);
  AppSettings->SetValueByID(SettIDHistoryHeight, TSettingValue(PaneHeight()));
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* e) {
  if (watched == pnMainListHolder && e->type() == QEvent::Resize) ArrangeControls();
  if (watched == lbNetworkMoreInfo && e->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    lbNetworkMoreInfoClick();
    return true;
  }
  return QMainWindow::eventFilter(watched, e);
}
