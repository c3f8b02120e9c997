/*
 * A separate top-level window whose form edits a panel_ record of wire and circuit values. Every
 * action follows the same path: read() copies all widgets into panel_, the electrics routine runs
 * under RunUserAction, and showPanel() copies results back. The conductor selection comes from the
 * selection_ callback, asked afresh on each button press, and the visualization button also emits
 * sceneChanged.
 */
#include "gui/coil_electrics_window.h"

#include "gui/panel_widgets.h"
#include "gui/user_action.h"
#include "model/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orbweave::gui {

namespace {

// Creates a line edit pre-filled with a panel_ value and gives it an object name, so the box can
// be found by that name.
QLineEdit* Box(const std::string& text, const char* object, QWidget* parent) {
    auto* box = new QLineEdit(Q(text), parent);
    box->setObjectName(object);
    return box;
}

} // namespace

CoilElectricsWindow::CoilElectricsWindow(Workspace& ws, std::function<std::vector<int>()> selection,
                                         QWidget* parent)
    : QWidget(parent, Qt::Window), ws_(ws), selection_(std::move(selection)) {
    setObjectName("coilElectrics");
    setWindowTitle("coil electrics");
    auto* root = new QVBoxLayout(this);
    auto* grid = CompactGrid(nullptr);
    root->addLayout(grid);

    type_ = new QComboBox(this);
    type_->setObjectName("wireType");
    for (const WireType& t : kWireTypes) type_->addItem(QString::fromUtf8(t.caption));
    strands_ = new QSpinBox(this);
    strands_->setObjectName("strands");
    // The lower bound 1 keeps the strand count from reaching zero through the spin box.
    strands_->setRange(1, 100000);
    diameter_ = Box(panel_.diameter, "wireDiameter", this);
    resistanceBox_ = Box(panel_.resistance, "wireResistance", this);
    wireLength_ = Box(panel_.wire_length, "wireLength", this);
    capacity_ = Box(panel_.capacity, "capacity", this);
    frequency_ = Box(panel_.frequency, "frequency", this);
    current_ = Box(panel_.current, "current", this);
    voltage_ = Box(panel_.voltage, "voltage", this);
    dutyCycle_ = Box(panel_.duty_cycle, "dutyCycle", this);
    // Caption and widget pairs in display order; the loop below puts each caption in column 0 and
    // its widget in column 1 of consecutive grid rows.
    const std::pair<const char*, QWidget*> rows[] = {
        {"type", type_},
        {"# strands", strands_},
        {"diameter [mm]", diameter_},
        {"resistance [Ohm/m]", resistanceBox_},
        {"wire length [mm]", wireLength_},
        {"capacity [nF]", capacity_},
        {"frequency [Hz]", frequency_},
        {"current [A]", current_},
        {"voltage [V]", voltage_},
        {"duty cycle [%]", dutyCycle_},
    };
    int row = 0;
    for (const auto& [caption, widget] : rows) {
        grid->addWidget(Label(caption, this), row, 0);
        grid->addWidget(widget, row++, 1);
    }
    all_ = Check("all", "all", this);
    transfer_ = Check("transfer function", "transferFunction", this);
    auto* switches = new QHBoxLayout;
    switches->addWidget(all_);
    switches->addWidget(transfer_);
    switches->addStretch(1);
    root->addLayout(switches);

    auto* buttons = new QHBoxLayout;
    QPushButton* length_button = Button("length", "length", this);
    QPushButton* resistance_button = Button("resistance", "resistance", this);
    QPushButton* inductance_button = Button("inductance", "inductance", this);
    QPushButton* visual_button = Button("visualization", "visualization", this);
    for (QPushButton* b : {length_button, resistance_button, inductance_button, visual_button})
        buttons->addWidget(b);
    root->addLayout(buttons);
    result_ = new QLabel(this);
    result_->setObjectName("electricsResult");
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(result_);
    output_ = new QListWidget(this);
    output_->setObjectName("electricsOutput");
    output_->setMinimumHeight(160);
    root->addWidget(output_, 1);

    // The boxes are read before SelectWireType so values typed but not yet applied are not lost;
    // the form is refreshed only when RunUserAction returns true, so a failure leaves the user's
    // entries on screen.
    connect(type_, &QComboBox::currentIndexChanged, this, [this](int index) {
        read();
        if (RunUserAction(ws_, [&] { SelectWireType(panel_, index); })) showPanel();
    });
    connect(length_button, &QPushButton::clicked, this, &CoilElectricsWindow::length);
    connect(resistance_button, &QPushButton::clicked, this, &CoilElectricsWindow::resistance);
    connect(inductance_button, &QPushButton::clicked, this, &CoilElectricsWindow::inductance);
    connect(visual_button, &QPushButton::clicked, this, &CoilElectricsWindow::visualization);
    resize(420, 560);
}

void CoilElectricsWindow::read() {
    // Copies every input into panel_, including the boxes showPanel never writes back, so each
    // action sees what is on screen.
    panel_.type = type_->currentIndex();
    panel_.strands = strands_->value();
    panel_.diameter = diameter_->text().toStdString();
    panel_.resistance = resistanceBox_->text().toStdString();
    panel_.wire_length = wireLength_->text().toStdString();
    panel_.capacity = capacity_->text().toStdString();
    panel_.frequency = frequency_->text().toStdString();
    panel_.current = current_->text().toStdString();
    panel_.voltage = voltage_->text().toStdString();
    panel_.duty_cycle = dutyCycle_->text().toStdString();
    panel_.all = all_->isChecked();
    panel_.transfer_function = transfer_->isChecked();
}

void CoilElectricsWindow::showPanel() {
    {
        // Blocks the combo's signals while setting the index; otherwise the change would fire the
        // type handler and start another read and SelectWireType.
        const QSignalBlocker block(type_);
        type_->setCurrentIndex(panel_.type);
    }
    // Only type, strands, diameter, resistance and wire length are written back; capacity,
    // frequency, current, voltage and duty cycle keep whatever the user typed.
    strands_->setValue(static_cast<int>(panel_.strands));
    diameter_->setText(Q(panel_.diameter));
    resistanceBox_->setText(Q(panel_.resistance));
    wireLength_->setText(Q(panel_.wire_length));
    result_->setText(Q(panel_.result));
    // The list is rebuilt from panel_.output each time, not appended to.
    output_->clear();
    for (const std::string& line : panel_.output) output_->addItem(Q(line));
}

template <class Action> void CoilElectricsWindow::act(Action&& action) {
    read();
    // The result of RunUserAction is ignored here: showPanel runs either way.
    RunUserAction(ws_, action);
    // The inductance lines known before a failure stay shown with the notice.
    showPanel();
}

void CoilElectricsWindow::length() {
    // Taken before act so the lambda, which captures by reference, works on one fixed copy of the
    // selection.
    const std::vector<int> sel = selection_();
    act([&] { ElectricsLength(ws_, panel_, sel); });
}

void CoilElectricsWindow::resistance() {
    // Needs no selection and no workspace; it works on panel_ values alone.
    act([&] { ElectricsResistance(panel_); });
}

void CoilElectricsWindow::inductance() {
    const std::vector<int> sel = selection_();
    act([&] { ElectricsInductance(ws_, panel_, sel); });
}

void CoilElectricsWindow::visualization() {
    const std::vector<int> sel = selection_();
    act([&] { ElectricsVisualization(ws_, panel_, sel); });
    // Emitted after the action whether or not it succeeded, so listeners redraw the scene either
    // way.
    emit sceneChanged();
}

} // namespace orbweave::gui
