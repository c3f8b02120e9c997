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

void PrintingHost::AddMessage(const std::string& text) {
    if (!text.empty()) out_ << text << '\n';
}

void PrintingHost::ShowNotice(const std::string& text) { out_ << text << '\n'; }

void PrintingHost::ShowMessage(const std::string& text) { out_ << text << '\n'; }

void PrintingHost::ShowProgress(bool show, const std::string& title, const std::string& text) {
    if (show && show_progress) err_ << title << ": " << text << '\n';
}

void PrintingHost::AddPlot(const std::vector<double>& values, const std::string& title) {
    out_ << "plot \"" << title << "\": " << values.size() << " points\n";
}

bool PrintingHost::Confirm(const std::string& question) {
    out_ << question << ' ' << (default_answer ? "yes" : "no") << '\n';
    return default_answer;
}

} // namespace orbweave
