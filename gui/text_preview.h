// "data2text preview": a window of plain text lines, filled by the field preview's
// "save raw" (text-out) and by scripts.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QPlainTextEdit;

namespace orbweave::gui {

class TextPreview : public QWidget {
    Q_OBJECT
public:
    explicit TextPreview(QWidget* parent = nullptr);

    void Clear();
    // Adds one line at the end (a text with line breaks stays one entry of Lines()).
    void AppendLine(const std::string& line);
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
    QPlainTextEdit* text_ = nullptr;
};

} // namespace orbweave::gui
