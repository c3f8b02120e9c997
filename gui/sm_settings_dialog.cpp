/*
 * A modal dialog that edits SM settings around a type combo: through SMDialogLayoutFor, the type
 * decides which image, number, text and mode rows show, what their captions say and what the mode
 * lists hold. Ask resets the result, applies the layout, fills the MNP notes from the workspace's
 * ensembles and runs exec. Accept passes the editor values to AcceptSMDialog and closes only when
 * a settings line comes back, while cancel leaves an empty line. Values and SetValues move the
 * editor contents to and from SMDialogValues. A side column shows help text, and a hideable panel
 * runs the ARSM frequency test against ws_.settings.SR.
 */
#include "gui/sm_settings_dialog.h"

#include "gui/panel_widgets.h"
#include "gui/user_action.h"
#include "model/workspace.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orbweave::gui {

namespace {

// The range is set before the value so that the start value is not clipped by QSpinBox's default
// range of 0 to 99.
QSpinBox* Spin(int lo, int hi, int value, const char* object, QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(object);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

} // namespace

SMSettingsDialog::SMSettingsDialog(Workspace& ws, QWidget* parent) : QDialog(parent), ws_(ws) {
    setWindowTitle("SM Settings");
    setObjectName("SMSettings");
    setModal(true);
    // Default-constructed values supply every editor's start contents and the initial type.
    const SMDialogValues d;

    type_ = new QComboBox(this);
    type_->setObjectName("type");
    for (const char* word : kSMTypeWords) type_->addItem(word);
    imgLabel_ = new QLabel("imgX/imgY", this);
    imgX_ = Spin(0, 10000, static_cast<int>(d.imgX), "imgX", this);
    imgY_ = Spin(0, 10000, static_cast<int>(d.imgY), "imgY", this);
    spin1_ = Spin(0, 1000000, static_cast<int>(d.spin1), "spin1", this);
    spin2_ = Spin(0, 1000000, static_cast<int>(d.spin2), "spin2", this);
    text1_ = new QLineEdit(Q(d.text1), this);
    text1_->setObjectName("text1");
    text2_ = new QLineEdit(Q(d.text2), this);
    text2_->setObjectName("text2");
    mode1_ = new QComboBox(this);
    mode1_->setObjectName("mode1");
    mode2_ = new QComboBox(this);
    mode2_->setObjectName("mode2");
    // One caption label per editor row; ApplyLayout sets their texts and visibility.
    for (QLabel*& c : captions_) c = new QLabel(this);

    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(new QLabel("type", this), row, 0);
    grid->addWidget(type_, row++, 1, 1, 2);
    grid->addWidget(imgLabel_, row, 0);
    grid->addWidget(imgX_, row, 1);
    grid->addWidget(imgY_, row++, 2);
    // This order pairs each caption row with its editor and must match the array in ApplyLayout,
    // where rows[k] addresses the same editor.
    QWidget* editors[6] = {spin1_, spin2_, text1_, text2_, mode1_, mode2_};
    for (int k = 0; k < 6; ++k) {
        grid->addWidget(captions_[k], row, 0);
        grid->addWidget(editors[k], row++, 1, 1, 2);
    }

    subdirectory_ = new QLineEdit(Q(d.subdirectory), this);
    subdirectory_->setObjectName("subdirectory");
    fileInfos_ = new QLineEdit(this);
    fileInfos_->setObjectName("fileInfos");
    mnpNotes_ = new QComboBox(this);
    mnpNotes_->setObjectName("mnpNotes");
    addNotes_ = new QLineEdit(Q(d.add_note), this);
    addNotes_->setObjectName("addNotes");
    ordering_ = new QComboBox(this);
    ordering_->setObjectName("ordering");
    for (const char* o : kSMOrderingCaptions) ordering_->addItem(o);
    ordering_->setCurrentIndex(d.ordering);
    orderingLabel_ = new QLabel("ordering", this);
    auto* form = new QFormLayout;
    form->addRow("subdirectory", subdirectory_);
    form->addRow("*.sm file infos", fileInfos_);
    form->addRow("MNP notes", mnpNotes_);
    form->addRow("add. notes", addNotes_);
    form->addRow(orderingLabel_, ordering_);

    auto* accept = Button("accept", "accept", this);
    auto* cancel = Button("cancel", "cancel", this);
    auto* propose = Button("get SM settings", "getSMSettings", this);
    tester_ = Button("ARSM tester", "arsmTester", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(accept);
    buttons->addWidget(cancel);
    buttons->addWidget(propose);
    buttons->addWidget(tester_);
    proposal_ = new QLabel(this);
    proposal_->setObjectName("proposal");
    proposal_->setWordWrap(true);
    proposal_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    help_ = new QPlainTextEdit(this);
    help_->setObjectName("help");
    help_->setReadOnly(true);
    QString help;
    // Each help line gets a trailing newline so that the text box shows one line per entry.
    for (const std::string& line : SMHelpLines()) help += Q(line) + "\n";
    help_->setPlainText(help);
    help_->setMinimumWidth(420);

    // The ARSM tester's panel, hidden until asked for.
    testerPanel_ = new QWidget(this);
    testerPanel_->setObjectName("testerPanel");
    auto* test = Button("test frequencies", "testFrequencies", testerPanel_);
    auto* close = Button("close", "closeTester", testerPanel_);
    testerResult_ = new QLabel(testerPanel_);
    testerResult_->setObjectName("testerResult");
    testerList_ = new QListWidget(testerPanel_);
    testerList_->setObjectName("testerList");
    auto* tl = new QVBoxLayout(testerPanel_);
    auto* tb = new QHBoxLayout;
    tb->addWidget(test);
    tb->addWidget(close);
    tl->addLayout(tb);
    tl->addWidget(testerResult_);
    tl->addWidget(testerList_, 1);
    testerPanel_->hide();

    auto* left = new QVBoxLayout;
    left->addLayout(grid);
    left->addLayout(form);
    left->addLayout(buttons);
    left->addWidget(proposal_);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(help_, 1);
    right->addWidget(testerPanel_, 1);
    auto* root = new QHBoxLayout(this);
    root->addLayout(left);
    root->addLayout(right, 1);

    connect(type_, &QComboBox::currentIndexChanged, this, &SMSettingsDialog::ApplyLayout);
    connect(accept, &QPushButton::clicked, this, [this] {
        AcceptValues();
        // AcceptValues leaves result_ untouched on failure, and Ask cleared it beforehand, so an
        // empty settings line keeps the dialog open.
        if (!result_.settings_line.empty()) QDialog::accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Clearing the line makes Ask return an empty settings line on cancel.
        result_.settings_line.clear();
        QDialog::reject();
    });
    connect(propose, &QPushButton::clicked, this, &SMSettingsDialog::ProposeSettings);
    // The tester panel is shown and hidden directly by these buttons; ApplyLayout also hides it
    // for types without a tester.
    connect(tester_, &QPushButton::clicked, testerPanel_, &QWidget::show);
    connect(close, &QPushButton::clicked, testerPanel_, &QWidget::hide);
    connect(test, &QPushButton::clicked, this, &SMSettingsDialog::TestFrequencies);

    // Adding items made index 0 current before the connection existed, so setCurrentIndex may emit
    // nothing; the explicit ApplyLayout call covers that case.
    type_->setCurrentIndex(d.type);
    ApplyLayout(d.type);
}

void SMSettingsDialog::ApplyLayout(int type) {
    const SMDialogLayout layout = SMDialogLayoutFor(type);
    imgLabel_->setVisible(layout.img_visible);
    imgX_->setVisible(layout.img_visible);
    imgY_->setVisible(layout.img_visible);
    QWidget* editors[6] = {spin1_, spin2_, text1_, text2_, mode1_, mode2_};
    for (std::size_t k = 0; k < 6; ++k) {
        captions_[k]->setText(Q(layout.rows[k].caption));
        // A visible row with an empty caption shows only its editor.
        captions_[k]->setVisible(layout.rows[k].visible && !layout.rows[k].caption.empty());
        editors[k]->setVisible(layout.rows[k].visible);
    }
    auto fill = [](QComboBox* box, const std::vector<std::string>& items, int selected) {
        box->clear();
        for (const std::string& item : items) box->addItem(Q(item));
        // On an empty list the index stays at -1, which Values turns into 0.
        if (!items.empty()) box->setCurrentIndex(selected);
    };
    fill(mode1_, layout.mode1_items, layout.mode1_selected);
    fill(mode2_, layout.mode2_items, layout.mode2_selected);
    // For the types that take the whole parameter text the row of text box 1 carries the
    // caption "settings:" itself.
    tester_->setVisible(layout.tester_visible);
    // Hides the panel when the new type has no tester, so it cannot stay open from an earlier
    // type.
    if (!layout.tester_visible) testerPanel_->hide();
    orderingLabel_->setVisible(layout.ordering_visible);
    ordering_->setVisible(layout.ordering_visible);
}

void SMSettingsDialog::FillEnsembles(int selected) {
    mnpNotes_->clear();
    for (const TEnsemble& e : ws_.ensembles) mnpNotes_->addItem(Q(e.name));
    // An ensemble index outside the list selects nothing, which leaves the MNP note empty in
    // Values.
    mnpNotes_->setCurrentIndex(selected >= 0 && selected < mnpNotes_->count() ? selected : -1);
}

SMDialogValues SMSettingsDialog::Values() const {
    SMDialogValues v;
    v.type = type_->currentIndex();
    v.imgX = imgX_->value();
    v.imgY = imgY_->value();
    v.spin1 = spin1_->value();
    v.spin2 = spin2_->value();
    v.text1 = text1_->text().toStdString();
    v.text2 = text2_->text().toStdString();
    // An empty mode combo reports -1, which is stored as 0.
    v.mode1 = std::max(mode1_->currentIndex(), 0);
    v.mode2 = std::max(mode2_->currentIndex(), 0);
    v.subdirectory = subdirectory_->text().toStdString();
    v.file_infos = fileInfos_->text().toStdString();
    v.mnp_note = mnpNotes_->currentText().toStdString();
    v.add_note = addNotes_->text().toStdString();
    v.ordering = ordering_->currentIndex();
    return v;
}

void SMSettingsDialog::SetValues(const SMDialogValues& v) {
    // The type is set first because its change runs ApplyLayout, which refills the mode lists
    // before the mode indices below are applied.
    type_->setCurrentIndex(v.type);
    imgX_->setValue(static_cast<int>(v.imgX));
    imgY_->setValue(static_cast<int>(v.imgY));
    spin1_->setValue(static_cast<int>(v.spin1));
    spin2_->setValue(static_cast<int>(v.spin2));
    text1_->setText(Q(v.text1));
    text2_->setText(Q(v.text2));
    // A mode index beyond the current list is skipped, so the layout's default selection is kept.
    if (v.mode1 < mode1_->count()) mode1_->setCurrentIndex(v.mode1);
    if (v.mode2 < mode2_->count()) mode2_->setCurrentIndex(v.mode2);
    subdirectory_->setText(Q(v.subdirectory));
    fileInfos_->setText(Q(v.file_infos));
    addNotes_->setText(Q(v.add_note));
    ordering_->setCurrentIndex(v.ordering);
}

void SMSettingsDialog::AcceptValues() {
    // A text box that is no number is shown as a notice; the dialog stays open.
    SMDialogState state;
    // The state reaches result_ only when RunUserAction reports success.
    if (RunUserAction(ws_, [&] { state = AcceptSMDialog(Values()); })) result_ = state;
}

void SMSettingsDialog::ProposeSettings() {
    std::string text;
    if (RunUserAction(ws_, [&] {
            // Passes the raw combo indices, which are -1 when no ensemble is selected.
            text = SMSettingsProposal(ws_, mnpNotes_->currentIndex(), type_->currentIndex());
        }))
        proposal_->setText(Q(text));
}

void SMSettingsDialog::TestFrequencies() {
    ARSMTestResult r;
    // Takes the frequencies from text box 1 and tests them against ws_.settings.SR; on failure the
    // panel keeps its previous result.
    if (!RunUserAction(
            ws_, [&] { r = TestARSMFrequencies(text1_->text().toStdString(), ws_.settings.SR); }))
        return;
    testerResult_->setText(Q(r.label));
    testerList_->clear();
    for (const std::string& line : r.lines) testerList_->addItem(Q(line));
}

SMDialogState SMSettingsDialog::Ask(int ensemble) {
    // Each call re-applies the layout for the current type, which resets the mode lists to that
    // layout's defaults.
    ApplyLayout(type_->currentIndex());
    result_ = SMDialogState{};
    proposal_->clear();
    FillEnsembles(ensemble);
    // exec blocks until the dialog closes; result_ then holds the accepted state or still has an
    // empty settings line.
    exec();
    return result_;
}

} // namespace orbweave::gui
