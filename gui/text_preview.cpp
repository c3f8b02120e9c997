/*
 * Keeps every appended line twice, as a string in lines_ that callers read back through Lines()
 * and as a paragraph in a read-only, unwrapped text view; Clear empties both, so the two stay in
 * step.
 */
#include "gui/text_preview.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace orbweave::gui {

// Qt::Window makes this a top-level window of its own even when it is given a parent.
TextPreview::TextPreview(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("data2text preview");
    setObjectName("data2text preview");
    resize(482, 569);
    text_ = new QPlainTextEdit;
    text_->setObjectName("data2text");
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Columns of numbers line up in a fixed-width font.
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
}

void TextPreview::Clear() {
    lines_.clear();
    text_->clear();
}

void TextPreview::AppendLine(const std::string& line) {
    // The string is stored before it is shown, and both happen in this one call, so Lines()
    // matches the view line for line.
    lines_.push_back(line);
    text_->appendPlainText(QString::fromStdString(line));
}

} // namespace orbweave::gui
