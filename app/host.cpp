#include "app/host.h"

#include <ostream>

namespace orbweave {

void RecordingHost::AddMessage(const std::string& text) {
    if (!text.empty()) messages.push_back(text);
}

bool RecordingHost::Confirm(const std::string& question) {
    questions.push_back(question);
    if (answers.empty()) return default_answer;
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

namespace {

// The length of the well-formed UTF-8 sequence of two or more bytes at the start of
// `rest`, 0 when there is none there (a lone continuation byte, an overlong form, a
// surrogate, a code point above U+10FFFF or a sequence cut short).
std::size_t Utf8SequenceLength(std::string_view rest) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (rest.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    // U+0080 … U+009F are control characters as well.
    if (lead == 0xC2 && byte(1) <= 0x9F) return 0;
    return length;
}

} // namespace

std::string PrintableText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (const std::size_t n = c >= 0x80 ? Utf8SequenceLength(text.substr(i)) : 0) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        out += "\\x";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
        ++i;
    }
    return out;
}

void PrintingHost::Say(const std::string& text) {
    if (!subject.empty()) {
        // A text naming the file already, by its path or by its name, stays as it is.
        const std::size_t slash = subject.find_last_of('/');
        const std::string name = slash == std::string::npos ? subject : subject.substr(slash + 1);
        if (text.find(subject) == std::string::npos &&
            (name.empty() || text.find(name) == std::string::npos))
            err_ << PrintableText(subject) << ": ";
    }
    err_ << PrintableText(text) << '\n';
}

void PrintingHost::AddMessage(const std::string& text) {
    if (!text.empty()) Say(text);
}

void PrintingHost::ShowNotice(const std::string& text) {
    Say(text);
}

void PrintingHost::ShowMessage(const std::string& text) {
    Say(text);
}

void PrintingHost::ShowProgress(bool show, const std::string& title, const std::string& text) {
    if (!show || !show_progress) return;
    if (on_progress) {
        on_progress(title, text);
        return;
    }
    err_ << PrintableText(title) << ": " << PrintableText(text) << '\n';
}

void PrintingHost::AddPlot(const std::vector<double>& values, const std::string& title) {
    out_ << "plot \"" << PrintableText(title) << "\": " << values.size() << " points\n";
}

void PrintingHost::AddPlotSeries(const PlotSeries& series) {
    if (on_plot)
        on_plot(series);
    else
        AddPlot(series.y, series.title);
}

bool PrintingHost::Confirm(const std::string& question) {
    err_ << PrintableText(question) << ' ' << (default_answer ? "yes" : "no") << '\n';
    return default_answer;
}

} // namespace orbweave
