/*
 * Builds the "Info" tab top to bottom: a tutorial choice list with "open", the about text, then
 * the event log list that takes the remaining height. "open" calls OpenChosen, which turns the
 * chosen entry into an address through TutorialAddress and hands it to `open_url`; the constructor
 * sets that hook to the desktop's URL handler.
 */
#include "gui/info_tab.h"

#include "app/tutorials.h"
#include "model/workspace.h"
#include "scripting/startup.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace orbweave::gui {

namespace {

std::string WindowAbout() {
    return WindowCaption() +
           "\n\nSimulator for the design of Magnetic Particle Imaging scanners: coils, currents, "
           "fields, particles, receive signals, system matrices and reconstruction.";
}

} // namespace

InfoTab::InfoTab(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    auto* layout = new QVBoxLayout(this);

    auto* group = new QGroupBox("Online tutorials");
    tutorials_ = new QComboBox;
    tutorials_->setObjectName("tutorials");
    // The "<select>" placeholder takes index 0, so tutorial k of TutorialEntries sits at combo
    // index k+1.
    tutorials_->addItem("<select>");
    for (const TutorialEntry& e : TutorialEntries())
        tutorials_->addItem(QString::fromUtf8(e.title));
    auto* open = new QPushButton("open");
    open->setObjectName("openTutorial");
    auto* row = new QHBoxLayout(group);
    row->addWidget(tutorials_, 1);
    row->addWidget(open);
    layout->addWidget(group);
    open_url = [](const std::string& url) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
    connect(open, &QPushButton::clicked, this, [this] { OpenChosen(); });

    auto* about = new QLabel(QString::fromStdString(WindowAbout()));
    about->setWordWrap(true);
    layout->addWidget(about);

    layout->addWidget(new QLabel("event log"));
    event_log_ = new QListWidget;
    event_log_->setObjectName("eventLog");
    layout->addWidget(event_log_, 1);
}

void InfoTab::OpenChosen() {
    // Subtracting one undoes the placeholder offset: index 3 asks for tutorial 2, "<select>"
    // passes -1. An empty address or an unset `open_url` opens nothing.
    const std::string url = TutorialAddress(ws_, tutorials_->currentIndex() - 1);
    if (!url.empty() && open_url) open_url(url);
}

} // namespace orbweave::gui
