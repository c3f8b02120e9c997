// The "Info" tab: the tutorials (a choice list and "open"), the about text and the event
// log, which receives lines while event logging is on (Global_evo).
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QComboBox;
class QListWidget;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class InfoTab : public QWidget {
    Q_OBJECT

public:
    explicit InfoTab(Workspace& ws, QWidget* parent = nullptr);

    QComboBox* Tutorials() const { return tutorials_; }
    QListWidget* EventLog() const { return event_log_; }
    // "open": the chosen entry's address to `open_url` (the desktop's default handler
    // unless a test puts its own in place); nothing without a chosen entry.
    void OpenChosen();
    std::function<void(const std::string&)> open_url;

private:
    Workspace& ws_;
    QComboBox* tutorials_ = nullptr;
    QListWidget* event_log_ = nullptr;
};

} // namespace orbweave::gui
