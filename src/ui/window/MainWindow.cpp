#include "ui/window/MainWindow.h"

#include "ui/kit/Look.h"
#include "ui/window/TopBar.h"
#include "ui/window/WindowGeometry.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace tide {

namespace {

Qt::CursorShape cursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        const bool falling = bool(edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge); // top left to bottom right
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

MainWindow::MainWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , layout_(new QVBoxLayout(this))
{
    setWindowTitle(QStringLiteral("TIDEmakers VM"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Look::bar);
    setPalette(palette);
    setAutoFillBackground(true);

    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setMinimumHeight(Strip::height + minMachineViewHeight);

    // Edges and the top row of the screen are watched in every widget of the
    // window, whichever lies under the pointer.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    setEdgeCursor({});
}

void MainWindow::setContent(TopBar* bar, QWidget* stage)
{
    bar_ = bar;
    layout_->addWidget(bar_);
    layout_->addWidget(stage, 1);
    if (!isVisible())
        return;
    // A layout shows what it gets in a visible window only when the event
    // loop comes to it, which may be after the first paint.
    bar_->show();
    stage->show();
    layout_->activate();
}

void MainWindow::toggleFullScreen()
{
    // Hide the strip before the window grows, so the guest gets the whole screen at once.
    if (!isFullScreen())
        enterFullScreenLayout();
    // The maximised state stays beside full screen, so leaving it restores that too.
    setWindowState(windowState() ^ Qt::WindowFullScreen);
}

bool MainWindow::stripRevealed() const
{
    return fullScreenLayout_ && bar_->isVisible();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !bar_)
        return;
    // Also when the window manager switches full screen by itself.
    if (isFullScreen() && !fullScreenLayout_)
        enterFullScreenLayout();
    else if (!isFullScreen() && fullScreenLayout_)
        leaveFullScreenLayout();
}

void MainWindow::enterFullScreenLayout()
{
    if (fullScreenLayout_)
        return;
    fullScreenLayout_ = true;
    layout_->removeWidget(bar_);
    bar_->hide();
    bar_->setGeometry(0, 0, width(), Strip::height);
    emit fullScreenChanged(true);
}

void MainWindow::leaveFullScreenLayout()
{
    fullScreenLayout_ = false;
    layout_->insertWidget(0, bar_);
    bar_->show();
    emit fullScreenChanged(false);
}

void MainWindow::revealStrip(bool reveal)
{
    if (!fullScreenLayout_ || bar_->isVisible() == reveal)
        return;
    if (reveal) {
        bar_->setGeometry(0, 0, width(), Strip::height);
        bar_->raise();
        bar_->show();
    } else {
        bar_->hide();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (fullScreenLayout_)
        bar_->setGeometry(0, 0, width(), Strip::height);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Leave && watched == this)
        setEdgeCursor({});
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    auto& mouse = static_cast<QMouseEvent&>(*event);
    if (fullScreenLayout_ && bar_) {
        if (type == QEvent::MouseMove) {
            const QPoint at = mouse.globalPosition().toPoint();
            if (pointerRevealsStrip(at, screen()->geometry()))
                revealStrip(true);
            else if (!QRect(bar_->mapToGlobal(QPoint(0, 0)), bar_->size()).contains(at) &&
                     !QApplication::activePopupWidget())
                revealStrip(false);
        }
        return false;
    }
    if (isMaximized())
        return false;
    if (type == QEvent::MouseButtonPress)
        return edgePress(mouse);
    edgeHover(mouse);
    return false;
}

bool MainWindow::edgePress(QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton)
        return false;
    const Qt::Edges edges = resizeEdgesAt(mapFromGlobal(event.globalPosition()).toPoint(), size());
    if (!edges)
        return false;
    // Refused without a window manager: the press then goes where it points.
    return windowHandle() && windowHandle()->startSystemResize(edges);
}

void MainWindow::edgeHover(QMouseEvent& event)
{
    if (event.buttons() != Qt::NoButton)
        return;
    setEdgeCursor(resizeEdgesAt(mapFromGlobal(event.globalPosition()).toPoint(), size()));
}

void MainWindow::setEdgeCursor(Qt::Edges edges)
{
    if (edges == cursorEdges_)
        return;
    if (cursorEdges_)
        QGuiApplication::restoreOverrideCursor();
    if (edges)
        QGuiApplication::setOverrideCursor(cursorFor(edges));
    cursorEdges_ = edges;
}

} // namespace tide
