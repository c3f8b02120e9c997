/*
 * Builds the panels that lie over the 3D view. Both panels share StyleOverlayPanel's dark palette,
 * start hidden, and place themselves against their parent widget's current size. ProgressNote
 * shows a bold title, a text line and a cancel button; the button appears only after SetCancel is
 * given a non-empty callback. NoticePanel shows wrapping text with an Ok button that hides it.
 * Show sets the text before Place, so the height fits the new text.
 */
#include "gui/overlay_panels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbweave::gui {

void StyleOverlayPanel(QFrame* panel) {
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, QColor(40, 40, 48));
    p.setColor(QPalette::WindowText, QColor(235, 235, 235));
    panel->setPalette(p);
}

ProgressNote::ProgressNote(QWidget* parent) : QFrame(parent) {
    StyleOverlayPanel(this);
    title_ = new QLabel(this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    text_ = new QLabel(this);
    cancel_button_ = new QPushButton("cancel", this);
    cancel_button_->setObjectName("cancelRun");
    cancel_button_->hide();
    connect(cancel_button_, &QPushButton::clicked, this, [this] {
        // cancel_ is checked because the callback may be empty, even though the button is hidden
        // in that case.
        if (cancel_) cancel_();
        cancel_button_->setEnabled(false); // asked once; the run ends at its next check
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(text_);
    layout->addWidget(cancel_button_);
    hide();
}

void ProgressNote::SetCancel(std::function<void()> cancel) {
    cancel_ = std::move(cancel);
    cancel_button_->setVisible(static_cast<bool>(cancel_));
    // A click on the earlier run's cancel left the button disabled, so each new SetCancel enables
    // it again.
    cancel_button_->setEnabled(true);
    adjustSize();
}

void ProgressNote::SetLines(const QString& title, const QString& text) {
    title_->setText(title);
    text_->setText(text);
    adjustSize();
}

QString ProgressNote::Title() const {
    return title_->text();
}
QString ProgressNote::Text() const {
    return text_->text();
}

void ProgressNote::Centre() {
    adjustSize();
    // Example: a parent 800 wide and a note 200 wide give x = 300, with y fixed at 40. Without a
    // parent the note stays where it is, at its adjusted size.
    if (parentWidget()) move((parentWidget()->width() - width()) / 2, 40);
}

NoticePanel::NoticePanel(QWidget* parent) : QFrame(parent) {
    StyleOverlayPanel(this);
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    ok_ = new QPushButton("Ok", this);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(text_, 1);
    layout->addWidget(ok_);
    connect(ok_, &QPushButton::clicked, this, &QWidget::hide);
    hide();
}

void NoticePanel::Show(const QString& text) {
    text_->setText(text);
    Place();
    show();
    raise();
}

QString NoticePanel::Text() const {
    return text_->text();
}

void NoticePanel::Place() {
    if (!parentWidget()) return;
    // The width is capped at 600 and keeps a 10-pixel margin on each side of narrower parents. For
    // a 400×300 parent, w = 380, x = 10 and y = 300 − height − 20, just above the bottom edge.
    const int w = std::min(parentWidget()->width() - 20, 600);
    resize(w, sizeHint().height());
    move((parentWidget()->width() - w) / 2, parentWidget()->height() - height() - 20);
}

} // namespace orbweave::gui
