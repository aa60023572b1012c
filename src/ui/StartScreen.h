#pragma once

#include <QWidget>

class QLabel;

namespace tide {

class AccentButton;

// What covers the machine's display while no machine runs: the mark, the
// system's name, a Start button, a line of facts about the last start and a
// hidden line for a problem, stacked and centred. The owner writes the two
// lines and shows or hides the problem line.
class StartScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int logoSize = 64;
    static constexpr qreal titlePoints = 22.0;
    static constexpr qreal factsPoints = 12.0;
    static constexpr qreal problemPoints = 13.0;
    static constexpr int problemWrapWidth = 520;
    static constexpr int spacing = 14;
    static constexpr int spacingAfterTitle = 18;

    explicit StartScreen(QWidget* parent = nullptr);

    QLabel* facts() const { return facts_; }
    QLabel* problem() const { return problem_; }
    AccentButton* startButton() const { return startButton_; }

signals:
    // The Start button was clicked.
    void startClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* facts_;
    QLabel* problem_;
    AccentButton* startButton_;
};

} // namespace tide
