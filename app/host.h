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
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

// What one axis of a graph shows: the quantity ("frequency", a data set's name) and its
// unit ("Hz"; empty for counts and values without one).
struct AxisTitle {
    std::string quantity = {};
    std::string unit = {};
};

// One line series of a graph: the points (x[k], y[k]), with what its axes show for a
// picture of it (io/svg_plot.h).
struct PlotSeries {
    std::string title;
    std::vector<double> x, y;
    AxisTitle x_axis = {}, y_axis = {};
};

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
    // Adds a series drawn at its own x values to the graph window (a script's plot).
    virtual void AddPlotSeries(const PlotSeries& series) { AddPlot(series.y, series.title); }
    // Removes every series from the graph window unless it keeps all plots.
    virtual void ClearPlots() {}
    // Shows an ARGB picture (row after row from the top) in the "image preview" window
    // (a script's two-dimensional plot).
    virtual void ShowImage(const std::string& title, const std::vector<std::uint32_t>& pixels,
                           int width, int height) {
        (void)title, (void)pixels, (void)width, (void)height;
    }
    // Replaces every series of the "Magnetic field preview" window with `series` (a slice's
    // centre line: x in mm along the line) and shows the window when it is hidden.
    virtual void ShowFieldPreview(const std::vector<PlotSeries>& series) { (void)series; }
    // Appends the point (x in µs, y) to the "data preview" series of receive coil `coil`
    // (titled `title`, made when missing) and shows the window when it is hidden.
    virtual void AddReceivePoint(int coil, const std::string& title, double x, double y) {
        (void)coil, (void)title, (void)x, (void)y;
    }
    // Empties the "data preview" series of every receive coil ("reset").
    virtual void ClearReceiveSeries() {}
    // Asks a yes/no question; true for yes.
    virtual bool Confirm(const std::string& question) = 0;
    // A line of the event log ("[time] text"); without an event log of its own a host
    // shows it with the messages.
    virtual void AddEvent(const std::string& line) { AddMessage(line); }
    // Sizes the 3D view to width × height pixels; false where there is no view.
    virtual bool SetViewSize(int width, int height) {
        (void)width, (void)height;
        return false;
    }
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
    std::vector<std::vector<PlotSeries>> field_previews; // every ShowFieldPreview call
    struct ReceivePoint {
        int coil;
        std::string title;
        double x, y;
    };
    std::vector<ReceivePoint> receive_points; // every AddReceivePoint call
    int receive_clears = 0;                   // ClearReceiveSeries calls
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
    void ShowFieldPreview(const std::vector<PlotSeries>& series) override {
        field_previews.push_back(series);
    }
    void AddReceivePoint(int coil, const std::string& title, double x, double y) override {
        receive_points.push_back({coil, title, x, y});
    }
    void ClearReceiveSeries() override { ++receive_clears; }
    bool Confirm(const std::string& question) override;
    void Repaint() override { ++repaints; }
    std::vector<PlotSeries> plot_series; // every AddPlotSeries call
    int plot_clears = 0;                 // ClearPlots calls
    struct Image {
        std::string title;
        std::vector<std::uint32_t> pixels;
        int width, height;
    };
    std::vector<Image> images; // every ShowImage call
    void AddPlotSeries(const PlotSeries& series) override { plot_series.push_back(series); }
    void ClearPlots() override { ++plot_clears; }
    void ShowImage(const std::string& title, const std::vector<std::uint32_t>& pixels, int width,
                   int height) override {
        images.push_back({title, pixels, width, height});
    }
};

// `text` made safe to print on a terminal: printable ASCII and well-formed UTF-8 (other
// than the C1 control characters) are kept, every other byte is written as \xNN (two
// upper-case hex digits), so that a binary file's content quoted in an error message
// cannot drive the terminal.
std::string PrintableText(std::string_view text);

// Prints for the command line. Messages, notices and message boxes are what the engine
// tells the user: they go to `err`, one line each, made printable (PrintableText). While
// `subject` is set (the file being opened) a text that names neither that path nor its
// file name is prefixed "<subject>: ". Progress notes go to `err` too (when
// `show_progress`), plots to `out` as a one-line summary, and questions to `err` with the
// answer it gives (`default_answer`, yes unless told otherwise).
class PrintingHost : public Host {
public:
    PrintingHost(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    bool default_answer = true;
    bool show_progress = true;
    std::string subject;
    // When set (and `show_progress`), progress notes go here instead of to `err`: a job
    // that draws its own progress line takes them in.
    std::function<void(const std::string& title, const std::string& text)> on_progress;
    // When set, series drawn at their own x values (a script's plots) go here instead of
    // being summed up on `out`.
    std::function<void(const PlotSeries& series)> on_plot;
    // When set, pictures (a script's two-dimensional plots) go here; otherwise they are
    // left out.
    std::function<void(const std::string& title, const std::vector<std::uint32_t>& pixels,
                       int width, int height)>
        on_image;

    void AddMessage(const std::string& text) override;
    void AddPlotSeries(const PlotSeries& series) override;
    void ShowImage(const std::string& title, const std::vector<std::uint32_t>& pixels, int width,
                   int height) override {
        if (on_image) on_image(title, pixels, width, height);
    }
    void ShowNotice(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    void ShowProgress(bool show, const std::string& title, const std::string& text) override;
    void AddPlot(const std::vector<double>& values, const std::string& title) override;
    bool Confirm(const std::string& question) override;

private:
    void Say(const std::string& text);

    std::ostream& out_;
    std::ostream& err_;
};

} // namespace orbweave
