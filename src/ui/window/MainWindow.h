#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tide {

class TopBar;

// The program's one top-level window: frameless, since it draws its own
// title strip, with the strip above the stage (the machine view and the start
// screen). It resizes from its edges and corners through the window manager,
// and in full screen hides the strip so the guest fills the screen, bringing
// it back over the guest while the pointer rests on the screen's top edge.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Empty until setContent(): it can be shown first, so that the window
    // system maps it while the content is still being built.
    MainWindow();
    ~MainWindow() override;

    // The strip above the stage, once. A window shown already gets them
    // shown and placed at once, so that its first paint has them.
    void setContent(TopBar* bar, QWidget* stage);

    TopBar* bar() const { return bar_; }

    void toggleFullScreen();
    // In full screen: the strip shows over the guest for now.
    bool stripRevealed() const;

signals:
    void fullScreenChanged(bool fullScreen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void enterFullScreenLayout();
    void leaveFullScreenLayout();
    void revealStrip(bool reveal);
    bool edgePress(QMouseEvent& event);
    void edgeHover(QMouseEvent& event);
    void setEdgeCursor(Qt::Edges edges);

    TopBar* bar_ = nullptr;
    QVBoxLayout* layout_;
    bool fullScreenLayout_ = false;
    Qt::Edges cursorEdges_; // the edges whose resize cursor shows now
};

} // namespace tide
