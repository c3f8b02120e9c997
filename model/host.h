// The Host: the one way the engine speaks to the user.
//
// The engine never shows anything itself. Every message, notice, progress note, graph
// and yes/no question goes through the Host the workspace was made with: the desktop
// program implements it with windows, the command-line program prints, and tests record
// what was said so they can assert on it.
#pragma once

#include <cstdint>
#include <string>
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

} // namespace orbweave
