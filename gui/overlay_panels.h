// Panels laid over the 3D view: the progress note (title and text, centred horizontally)
// and the notice panel (a text and "Ok"), and the look every panel over the view shares.
#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

namespace orbweave::gui {

// The look of a panel over the 3D view (these and the script tab's): a filled dark frame
// with light text.
void StyleOverlayPanel(QFrame* panel);

class ProgressNote : public QFrame {
    Q_OBJECT
public:
    explicit ProgressNote(QWidget* parent);
    void SetLines(const QString& title, const QString& text);
    QString Title() const;
    QString Text() const;
    // Centres the note horizontally over its parent, near the top.
    void Centre();
    // A "cancel" button under the lines that calls `cancel` (a long run stops at its next
    // check); none when `cancel` is empty.
    void SetCancel(std::function<void()> cancel);
    QPushButton* CancelButton() const { return cancel_button_; }

private:
    QLabel* title_;
    QLabel* text_;
    QPushButton* cancel_button_;
    std::function<void()> cancel_;
};

class NoticePanel : public QFrame {
    Q_OBJECT
public:
    explicit NoticePanel(QWidget* parent);
    void Show(const QString& text);
    QString Text() const;
    QPushButton* OkButton() const { return ok_; }
    void Place();

private:
    QLabel* text_;
    QPushButton* ok_;
};

} // namespace orbweave::gui
