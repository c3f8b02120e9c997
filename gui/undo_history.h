// Undo and redo of scene edits in the window. A step is the scene's project text (the
// lines the project writer makes) as it was before an edit: the writer and the reader
// carry every scene value exactly, so restoring the text restores the scene. The text
// holds the generator and distribution lines, not the elements or particles they build,
// so a step costs kilobytes even for a scene of a million elements; the history is still
// bounded, by steps and by bytes, dropping its oldest steps first.
#pragma once

#include <QObject>

#include <cstddef>
#include <deque>
#include <string>

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class UndoHistory : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxSteps = 200;
    static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

    explicit UndoHistory(Workspace& ws, QObject* parent = nullptr);

    // Takes the scene as it is now as the state the next edit is compared with, and
    // forgets every step.
    void Reset();
    // Compares the scene with the state last seen; when it changed, the state last seen
    // becomes an undo step and the redo steps are dropped. Returns whether it changed.
    // Called after every user action (cheap when nothing changed but the text).
    bool Record();
public slots:
    void RecordChange() { Record(); }

public:
    // Puts the scene back to the step before / after; false when there is none. A
    // change not yet recorded is recorded first, so it is what "undo" takes back.
    bool Undo();
    bool Redo();
    std::size_t UndoSteps() const { return undo_.size(); }
    std::size_t RedoSteps() const { return redo_.size(); }
    std::size_t Bytes() const;

signals:
    // The scene was replaced by a step: the window shows it again.
    void restored();

protected:
    // Installed on the application: after every mouse release, key release and wheel turn
    // (once the event loop has run the action it started) the scene is compared again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string SceneText() const;
    void Restore(const std::string& text);
    void Bound();

    Workspace& ws_;
    std::string current_;
    std::deque<std::string> undo_;
    std::deque<std::string> redo_;
    bool restoring_ = false;
    bool pending_ = false;
};

} // namespace orbweave::gui
