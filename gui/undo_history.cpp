/*
 * Keeps undo and redo stacks of whole-scene snapshots, each the project file lines joined with
 * newlines, plus current_, the snapshot last seen. Record pushes current_ onto undo_ when the
 * scene text has changed; Undo and Redo swap current_ with the top of the other stack, and Restore
 * rebuilds the scene from it. The event filter schedules a Record after user input, and restoring_
 * keeps Restore's own scene changes from being recorded as an edit.
 */
#include "gui/undo_history.h"

#include "gui/user_action.h"
#include "io/project_file.h"
#include "io/project_restore.h"
#include "model/workspace.h"

#include <QEvent>
#include <QTimer>

#include <utility>
#include <vector>

namespace orbweave::gui {

UndoHistory::UndoHistory(Workspace& ws, QObject* parent) : QObject(parent), ws_(ws) {
    // Sets the baseline, so the first edit has a state to be compared with.
    Reset();
}

std::string UndoHistory::SceneText() const {
    std::string text;
    for (const std::string& line : ProjectFileLines(ws_)) {
        text += line;
        // Every line gets a trailing newline, so Restore's split gives back the same lines; for
        // example "a","b" becomes "a\nb\n".
        text += '\n';
    }
    return text;
}

void UndoHistory::Reset() {
    undo_.clear();
    redo_.clear();
    current_ = SceneText();
}

std::size_t UndoHistory::Bytes() const {
    std::size_t bytes = current_.size();
    for (const std::string& s : undo_) bytes += s.size();
    for (const std::string& s : redo_) bytes += s.size();
    return bytes;
}

void UndoHistory::Bound() {
    while (undo_.size() > kMaxSteps || (!undo_.empty() && Bytes() > kMaxBytes)) undo_.pop_front();
}

bool UndoHistory::Record() {
    if (restoring_) return false;
    std::string now = SceneText();
    if (now == current_) return false;
    // The old current_ moves into undo_ and the new text becomes current_ without a copy.
    undo_.push_back(std::exchange(current_, std::move(now)));
    // A new edit leaves no later state to redo.
    redo_.clear();
    Bound();
    return true;
}

void UndoHistory::Restore(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start))
        lines.push_back(text.substr(start, end - start));
    // The script slots keep what their editors hold: a step restores the scene, not the
    // scripts' files.
    const auto editors = ws_.scripting.editors;
    // While this is set, Record returns false, so a RecordChange fired during the rebuild adds no
    // step.
    restoring_ = true;
    RunUserAction(ws_, [&] { RestoreProjectLines(ws_, lines); });
    ws_.scripting.editors = editors;
    restoring_ = false;
    // The text is read back from the scene, so current_ holds what the restore actually built,
    // even when it stopped at an error.
    current_ = SceneText();
    emit restored();
}

bool UndoHistory::Undo() {
    // Records first, so an unrecorded change becomes the step that undo takes back.
    Record();
    if (undo_.empty()) return false;
    redo_.push_back(std::exchange(current_, std::move(undo_.back())));
    undo_.pop_back();
    Restore(current_);
    return true;
}

bool UndoHistory::Redo() {
    Record();
    if (redo_.empty()) return false;
    undo_.push_back(std::exchange(current_, std::move(redo_.back())));
    redo_.pop_back();
    Restore(current_);
    // Undo_ has grown by one, so the limits are checked again.
    Bound();
    return true;
}

bool UndoHistory::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    // pending_ merges several input events that arrive before the event loop returns into one
    // deferred Record.
    if (!pending_ &&
        (t == QEvent::MouseButtonRelease || t == QEvent::KeyRelease || t == QEvent::Wheel)) {
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            Record();
        });
    }
    // The event is passed on unchanged; the filter only watches.
    return QObject::eventFilter(watched, event);
}

} // namespace orbweave::gui
