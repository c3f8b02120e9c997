// The Host: the one way the engine speaks to the user.
//
// The engine never shows anything itself. Every message, notice, progress note, graph
// and yes/no question goes through the Host the workspace was made with: the desktop
// program implements it with windows, the command-line program prints, and tests record
// what was said so they can assert on it.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

namespace orbweave {

class Host {
public:
    virtual ~Host() = default;
    // Appends a text to the message list; an empty text adds nothing.
    virtual void AddMessage(const std::string& text) = 0;
    // Shows a one-line notice until the user dismisses it.
    virtual void ShowNotice(const std::string& text) = 0;
    // A message box the user must acknowledge.
    virtual void ShowMessage(const std::string& text) = 0;
    // Shows (show = true) or hides the progress note with its two lines.
    virtual void ShowProgress(bool show, const std::string& title, const std::string& text) = 0;
    // Adds the points (i, values[i]) as one line series titled `title` to the graph window.
    virtual void AddPlot(const std::vector<double>& values, const std::string& title) = 0;
    // Asks a yes/no question; true for yes.
    virtual bool Confirm(const std::string& question) = 0;
    // The scene changed and the 3D view should be drawn again.
    virtual void Repaint() {}
    // A picture of the 3D view as ARGB pixels, row by row; false where there is no view.
    virtual bool Screenshot(std::vector<std::uint32_t>& pixels, int& width, int& height) {
        (void)pixels, (void)width, (void)height;
        return false;
    }
};

// Keeps everything it is told, for tests. Confirm answers from `answers` in order and
// `default_answer` once they are used up.
class RecordingHost : public Host {
public:
    struct Progress {
        bool show;
        std::string title, text;
    };
    struct Plot {
        std::vector<double> values;
        std::string title;
    };
    std::vector<std::string> messages, notices, message_boxes, questions;
    std::vector<Progress> progress;
    std::vector<Plot> plots;
    std::deque<bool> answers;
    bool default_answer = true;
    int repaints = 0;

    void AddMessage(const std::string& text) override;
    void ShowNotice(const std::string& text) override { notices.push_back(text); }
    void ShowMessage(const std::string& text) override { message_boxes.push_back(text); }
    void ShowProgress(bool show, const std::string& title, const std::string& text) override {
        progress.push_back({show, title, text});
    }
    void AddPlot(const std::vector<double>& values, const std::string& title) override {
        plots.push_back({values, title});
    }
    bool Confirm(const std::string& question) override;
    void Repaint() override { ++repaints; }
};

// Prints for the command line: messages, notices and message boxes as lines on `out`,
// progress notes on `err`, plots as a one-line summary, questions with the answer it
// gives (`default_answer`, yes unless told otherwise).
class PrintingHost : public Host {
public:
    PrintingHost(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    bool default_answer = true;
    bool show_progress = true;

    void AddMessage(const std::string& text) override;
    void ShowNotice(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    void ShowProgress(bool show, const std::string& title, const std::string& text) override;
    void AddPlot(const std::vector<double>& values, const std::string& title) override;
    bool Confirm(const std::string& question) override;

private:
    std::ostream& out_;
    std::ostream& err_;
};

} // namespace orbweave
