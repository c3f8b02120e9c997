// The "Magnetic field preview" with "save bmp", "save raw" and the caption read-out, the
// "data2text preview", the "slice preview", and the "View" tab's field query and
// threading switches, on the offscreen platform.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/number_format.h"
#include "field/conductor_field.h"
#include "gui/decimal_spin_box.h"
#include "gui/field_preview.h"
#include "gui/qt_host.h"
#include "gui/slice_preview.h"
#include "gui/text_preview.h"
#include "gui/view_tab.h"
#include "io/data_files.h"
#include "model/workspace.h"
#include "visual/annotated_picture.h"
#include "visual/slice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

using namespace orbweave;
using orbweave::gui::FieldPreviewWindow;
using orbweave::gui::SlicePreview;
using orbweave::gui::TextPreview;
using orbweave::gui::ViewTab;

namespace {

// A workspace whose host feeds the field preview, with a data2text window, and one 3 x 3
// slice whose samples carry known fields: the centre column (column 1) holds, from the
// top, (1,25, -2, 0), (0, 3, 4) and (-0,0000004, 0,5, -1).
struct Fixture {
    gui::QtHost host;
    Workspace ws{host};
    std::unique_ptr<TextPreview> text = std::make_unique<TextPreview>();
    std::unique_ptr<FieldPreviewWindow> preview = std::make_unique<FieldPreviewWindow>(ws);
    std::vector<std::string> asked; // the filters of every save dialog asked for
    std::string answer;             // the file name the dialog gives back

    Fixture() {
        gui::QtHost::Sinks sinks;
        sinks.field_preview = preview.get();
        host.Attach(&ws, sinks);
        preview->SetTextPreview(text.get());
        preview->ask_save_file = [this](const std::string& filter) {
            asked.push_back(filter);
            return answer;
        };
        const int s = AddSlice(ws);
        SetSliceSize(ws, s, 3, 3);
        const TPoint3D column[3] = {{1.25, -2, 0}, {0, 3, 4}, {-4e-7, 0.5, -1}};
        for (int row = 0; row < 3; ++row) {
            auto& data = ws.slices[0].MFA.data;
            for (int j = 0; j < 3; ++j)
                data[static_cast<std::size_t>(row * 3 + j)].dir =
                    j == 1 ? column[row] : TPoint3D{99, 99, 99};
        }
        preview->selected_slice = [] { return 0; };
    }
    void choose(int component, int output) {
        preview->ComponentChoice()->setCurrentIndex(component);
        preview->OutputChoice()->setCurrentIndex(output);
    }
    QPushButton* button(const char* name) const {
        auto* b = preview->findChild<QPushButton*>(name);
        if (!b) qFatal("no button %s", name);
        return b;
    }
};

} // namespace

class FieldPreviewTest : public QObject {
    Q_OBJECT

private slots:
    void saveRawComponents_data();
    void saveRawComponents();
    void saveRawNeedsASelectedSlice();
    void cancelledDblDialogWritesNothing();
    void axisTitlesSaveBmpAndTheSlicesSeries();
    void captionShowsTheValueUnderThePointer();
    void textPreviewLines();
    void slicePreviewShowsACopyOfTheBitmap();
    void slicePreviewColourMapShowsTheScale();
    void fieldQueryGroup();
    void threadingSwitches();
    void picturesForTheExamples();
};

void FieldPreviewTest::saveRawComponents_data() {
    QTest::addColumn<int>("component");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("B-field - x") << 0 << QStringList{"1,250000", "0,000000", "0,000000"};
    QTest::newRow("B-field - y") << 1 << QStringList{"-2,000000", "3,000000", "0,500000"};
    QTest::newRow("B-field - z") << 2 << QStringList{"0,000000", "4,000000", "-1,000000"};
    QTest::newRow("B-field - abs") << 3 << QStringList{"2,358495", "5,000000", "1,118034"};
}

// Each component as "text-out" lines and as a dbl file read back.
void FieldPreviewTest::saveRawComponents() {
    QFETCH(int, component);
    QFETCH(QStringList, lines);
    Fixture f;
    QCOMPARE(
        f.preview->ComponentChoice()->itemText(component),
        QStringList({"B-field - x", "B-field - y", "B-field - z", "B-field - abs"})[component]);

    f.text->AppendLine("left over");
    f.choose(component, FieldPreviewWindow::kTextOut);
    f.button("saveRaw")->click();
    QVERIFY(f.text->isVisible());
    std::vector<std::string> expected;
    for (const QString& l : lines) expected.push_back(l.toStdString());
    QCOMPARE(f.text->Lines(), expected);
    QVERIFY(f.asked.empty());

    QTemporaryDir dir;
    f.answer = (dir.path() + "/column.dbl").toStdString();
    f.choose(component, FieldPreviewWindow::kDblFile);
    f.button("saveRaw")->click();
    QCOMPARE(f.asked, std::vector<std::string>{"dbl-file (*.dbl)"});
    QVERIFY2(f.text->Lines().empty(), "save raw clears the data2text window for a file too");
    const TReal1DArray read = ReadReals(f.answer);
    QCOMPARE(read.size(), expected.size());
    for (std::size_t k = 0; k < read.size(); ++k)
        QCOMPARE(FormatFloat("0.000000", read[k]), expected[k]);
    // The file holds the full values, not the six decimals of the text.
    if (component == 0) QCOMPARE(read[2], -4e-7);
}

void FieldPreviewTest::saveRawNeedsASelectedSlice() {
    Fixture f;
    f.text->AppendLine("kept");
    f.choose(0, FieldPreviewWindow::kTextOut);
    const std::vector<std::function<int()>> selections = {nullptr, [] { return -1; },
                                                          [] { return 1; }};
    for (const auto& selection : selections) {
        f.preview->selected_slice = selection;
        f.button("saveRaw")->click();
        f.choose(0, FieldPreviewWindow::kDblFile);
        f.button("saveRaw")->click();
        f.choose(0, FieldPreviewWindow::kTextOut);
    }
    QCOMPARE(f.text->Lines(), std::vector<std::string>{"kept"});
    QVERIFY(f.text->isHidden());
    QVERIFY(f.asked.empty());
}

void FieldPreviewTest::cancelledDblDialogWritesNothing() {
    Fixture f;
    QTemporaryDir dir;
    f.preview->save_folder = [&] { return dir.path().toStdString(); };
    f.answer = "";
    f.choose(3, FieldPreviewWindow::kDblFile);
    f.button("saveRaw")->click();
    QCOMPARE(f.asked.size(), std::size_t{1});
    QVERIFY(QDir(dir.path()).isEmpty());
}

void FieldPreviewTest::axisTitlesSaveBmpAndTheSlicesSeries() {
    Fixture f;
    QCOMPARE(f.preview->windowTitle(), QString("Magnetic field preview"));
    QCOMPARE(f.preview->size(), QSize(640, 480));
    const auto titles = [&] {
        return QStringList{f.preview->Chart()->axes(Qt::Horizontal).first()->titleText(),
                           f.preview->Chart()->axes(Qt::Vertical).first()->titleText()};
    };
    QCOMPARE(titles(), (QStringList{"position [mm]",
                                    QString::fromUtf8("B [µT] | dB/dr [µT/mm] | dB/dt [µT/ms]")}));
    QVERIFY(!f.preview->findChild<QPushButton*>("clearGraph"));
    QCOMPARE(f.button("save")->text(), QString("save bmp"));

    // A slice with "show center line (y-axis)" feeds the three series through the host
    // and brings the hidden window up.
    AddConductor(f.ws, "Wire 1 2");
    f.ws.conductors[0].current = 3;
    SetSliceShow1D(f.ws, 0, true);
    SetSlicePlacement(f.ws, 0, {.tz = 1});
    QVERIFY(f.preview->isHidden());
    Get_Image_Slice(f.ws, 0);
    Get_Image_Slice(f.ws, 0);
    QVERIFY(f.preview->isVisible());
    QCOMPARE(f.preview->SeriesTitles(), (std::vector<std::string>{"B-Field", "dB/dr", "dB/dt"}));
    const auto b = f.preview->SeriesPoints("B-Field");
    QCOMPARE(b.size(), std::size_t{3});
    QCOMPARE(b[1].second, f.ws.slices[0].MFA.data[4].t); // row 1, column 1
    QCOMPARE(f.preview->SeriesPoints("dB/dr").size(), std::size_t{2});
    QCOMPARE(titles()[0], QString("position [mm]"));

    // "save bmp": the png filter, the chart written as a PNG picture.
    QTemporaryDir dir;
    f.answer = (dir.path() + "/chart.png").toStdString();
    f.button("save")->click();
    QCOMPARE(f.asked, std::vector<std::string>{"png-files (*.png)"});
    const QImage saved(QString::fromStdString(dir.path().toStdString() + "/chart.PNG"));
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.size(), f.preview->ChartView()->size() * f.preview->devicePixelRatio());
}

void FieldPreviewTest::captionShowsTheValueUnderThePointer() {
    Fixture f;
    const QString before = f.preview->windowTitle();
    f.preview->ShowSeries({});
    f.preview->ShowValueAt(QPointF(100, 100));
    QCOMPARE(f.preview->windowTitle(), before);

    f.preview->ShowSeries({{"B-Field", {0, 5, 10}, {0, 50, 100}}, {"dB/dr", {5, 10}, {10, 10}}});
    QVERIFY(QTest::qWaitForWindowExposed(f.preview.get()));
    QChart* chart = f.preview->Chart();
    auto* x_axis = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).first());
    QCOMPARE(x_axis->min(), 0.0);
    QCOMPARE(x_axis->max(), 10.0);
    // Move events on the chart's viewport, a third of the way into the plot area; the
    // position follows from the axis' range.
    const QRectF area = chart->plotArea();
    QChartView* view = f.preview->ChartView();
    const QPoint at = view->mapFromScene(chart->mapToScene(
        QPointF(area.left() + area.width() / 3, area.bottom() - area.height() / 4)));
    const QPointF in_area = chart->mapFromScene(view->mapToScene(at));
    const double x = x_axis->min() +
                     (in_area.x() - area.left()) / area.width() * (x_axis->max() - x_axis->min());
    QVERIFY2(std::abs(x - 10.0 / 3) < 0.1, qPrintable(QString::number(x)));
    // The samples nearest to x ≈ 3,33 mm are those at 5 mm; the pointer's height, a value
    // of no series, shows nowhere: the caption is the same a quarter and three quarters up.
    const QString expected = QString::fromUtf8("B-Field [5,00 mm]: 50,00 µT | "
                                               "dB/dr [5,00 mm]: 10,00 µT/mm");
    for (double up : {0.25, 0.75}) {
        const QPoint pointer = view->mapFromScene(chart->mapToScene(
            QPointF(area.left() + area.width() / 3, area.bottom() - area.height() * up)));
        QMouseEvent move(QEvent::MouseMove, QPointF(pointer),
                         view->viewport()->mapToGlobal(QPointF(pointer)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QCOMPARE(f.preview->windowTitle(), expected);
    }
    // Each series its own nearest sample.
    f.preview->ShowSeries(
        {{"B-Field", {0, 5, 10}, {0, 20.03, 100}}, {"dB/dt", {2, 4}, {-0.00126, 7}}});
    QCOMPARE(QString::fromStdString(f.preview->NearestSamplesCaption(2.6)),
             QString::fromUtf8("B-Field [5,00 mm]: 20,03 µT | dB/dt [2,00 mm]: -0,0013 µT/ms"));
}

void FieldPreviewTest::textPreviewLines() {
    TextPreview text;
    QCOMPARE(text.windowTitle(), QString("data2text preview"));
    QCOMPARE(text.size(), QSize(482, 569));
    text.AppendLine("1,500000");
    text.AppendLine("");
    text.AppendLine("-2,000000");
    QCOMPARE(text.Lines(), (std::vector<std::string>{"1,500000", "", "-2,000000"}));
    auto* edit = text.findChild<QPlainTextEdit*>("data2text");
    QVERIFY(edit && edit->isReadOnly());
    QCOMPARE(edit->toPlainText(), QString("1,500000\n\n-2,000000"));
    text.Clear();
    QVERIFY(text.Lines().empty());
    QVERIFY(edit->toPlainText().isEmpty());
}

void FieldPreviewTest::slicePreviewShowsACopyOfTheBitmap() {
    SlicePreview preview;
    QCOMPARE(preview.windowTitle(), QString("slice preview"));
    QCOMPARE(preview.size(), QSize(640, 480));
    QVERIFY(preview.isHidden());

    // "show image" from a computed slice: the window holds the texture's pixels.
    RecordingHost host;
    Workspace ws{host};
    AddConductor(ws, "Wire 1 2");
    ws.conductors[0].current = 1;
    const int s = AddSlice(ws);
    SetSliceSize(ws, s, 6, 4);
    SetSlicePlacement(ws, s, {.tz = 1});
    Get_Image_Slice(ws, s);
    ArgbBitmap texture = ws.slices[0].Texture;
    preview.ShowBitmap(texture);
    QVERIFY(preview.isVisible());
    const QImage& image = preview.Image();
    QCOMPARE(image.size(), QSize(6, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) QCOMPARE(image.pixel(x, y), texture.at(x, y));
    QVERIFY(image.pixel(0, 0) != image.pixel(3, 2));
    // Later images of the slice do not reach the window until shown again.
    texture.at(0, 0) = 0xFF123456;
    QVERIFY(preview.Image().pixel(0, 0) != 0xFF123456u);

    preview.ShowBitmap(ArgbBitmap());
    QVERIFY(preview.Image().isNull());
    ArgbBitmap short_of_pixels(4, 4);
    short_of_pixels.pixels.resize(15);
    preview.ShowBitmap(short_of_pixels);
    QVERIFY(preview.Image().isNull());
}

// "colour map" chosen with the mouse and the keys: the window shows the slice's values
// colour-mapped with the colour bar from their minimum (bottom) to their maximum (top);
// back on grey, the slice's own picture.
void FieldPreviewTest::slicePreviewColourMapShowsTheScale() {
    RecordingHost host;
    Workspace ws{host};
    AddConductor(ws, "Wire 1 2");
    ws.conductors[0].current = 1;
    const int s = AddSlice(ws);
    SetSliceSize(ws, s, 6, 4);
    SetSlicePlacement(ws, s, {.tz = 1});
    Get_Image_Slice(ws, s);
    SlicePreview preview;
    preview.ShowSlice(ws.slices[0]);
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(preview.Image().size(), QSize(6, 4));
    auto* map = preview.findChild<QComboBox*>("colour map");
    QVERIFY(map && map->isVisible());
    QTest::mouseClick(map, Qt::LeftButton);
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(map->currentText(), QString("viridis"));
    const PictureLayout l = LayoutOf(ScalarGrid{6, 4, {}}, PictureStyle{});
    const QImage& image = preview.Image();
    QCOMPARE(image.size(), QSize(l.width, l.height));
    QCOMPARE(image.pixel(l.bar_x + 3, l.image_y), ColorMapArgb(ColorMapKind::Viridis, 1));
    QCOMPARE(image.pixel(l.bar_x + 3, l.image_y + l.image_height - 1),
             ColorMapArgb(ColorMapKind::Viridis, 0));
    // The largest value's pixel in the top colour.
    const SliceGrid g = SliceValues(ws, s);
    const auto top =
        std::max_element(g.grid.values.begin(), g.grid.values.end()) - g.grid.values.begin();
    const int cx = l.image_x + static_cast<int>(top % 6) * l.zoom + l.zoom / 2;
    const int cy = l.image_y + static_cast<int>(top / 6) * l.zoom + l.zoom / 2;
    QCOMPARE(image.pixel(cx, cy), ColorMapArgb(ColorMapKind::Viridis, 1));
    map->setCurrentIndex(0);
    QCOMPARE(preview.Image().size(), QSize(6, 4));
}

void FieldPreviewTest::fieldQueryGroup() {
    RecordingHost host;
    Workspace ws{host};
    AddConductor(ws, "Wire 1 2");
    ws.conductors[0].current = 2;
    ViewTab tab(ws);
    tab.SubTabs()->setCurrentIndex(1);
    auto* group = tab.findChild<QGroupBox*>("fieldQuery");
    QVERIFY(group);
    QCOMPARE(group->title(), QString("get magnetic field at pos"));
    for (auto* box : tab.field_pos) {
        QCOMPARE(box->minimum(), -10000.0);
        QCOMPARE(box->maximum(), 10000.0);
        QCOMPARE(box->suffix(), QString(" mm"));
    }
    QCOMPARE(tab.field_button->text(), QString("B-field"));
    const auto shown = [&] {
        std::vector<std::string> lines;
        for (QLabel* l : tab.field_lines) lines.push_back(l->text().toStdString());
        return lines;
    };
    const auto expected = [&](const TPoint3D& p) {
        const FieldQueryResult r = FieldQuery(ws, p);
        return std::vector<std::string>(std::begin(r.lines), std::end(r.lines));
    };

    // A change of an input runs the query at the new point.
    tab.field_pos[1]->setValue(2);
    QCOMPARE(shown(), expected({0, 2, 0}));
    QVERIFY(ws.field_marker.visible);
    QCOMPARE(ws.field_marker.pos.Y, 2.0);
    // Typed with the decimal comma, with or without the unit.
    tab.show();
    QLineEdit* z = tab.field_pos[2]->findChild<QLineEdit*>();
    z->selectAll();
    QTest::keyClicks(z, "1,5");
    QTest::keyClick(z, Qt::Key_Return);
    QCOMPARE(tab.field_pos[2]->value(), 1.5);
    QCOMPARE(shown(), expected({0, 2, 1.5}));
    QLineEdit* x = tab.field_pos[0]->findChild<QLineEdit*>();
    x->selectAll();
    QTest::keyClicks(x, "-3,25 mm");
    QTest::keyClick(x, Qt::Key_Return);
    QCOMPARE(tab.field_pos[0]->value(), -3.25);
    tab.field_pos[0]->setValue(0);
    QVERIFY2(QString::fromStdString(shown()[0]).startsWith("B: "), shown()[0].c_str());

    // "B-field" queries again without a change of the inputs: a new current shows.
    ws.conductors[0].current = -4;
    const auto old = shown();
    tab.field_button->click();
    QCOMPARE(shown(), expected({0, 2, 1.5}));
    QVERIFY(shown() != old);
}

void FieldPreviewTest::threadingSwitches() {
    RecordingHost host;
    Workspace ws{host};
    ViewTab tab(ws);
    QWidget* threading = tab.SubTabs()->widget(4);
    QCOMPARE(tab.SubTabs()->tabText(4), QString("Threading"));
    QVERIFY(threading->isAncestorOf(tab.mt_variant1));
    QVERIFY(threading->isAncestorOf(tab.mt_variant2));
    QCOMPARE(tab.mt_variant1->text(), QString("mt variante I"));
    QCOMPARE(tab.mt_variant2->text(), QString("mt variante II"));
}

// The field preview fed by a slice over a coil pair, and the "Screen" sub-tab after a
// field query; the pictures are kept with the examples.
void FieldPreviewTest::picturesForTheExamples() {
    // With ORBWEAVE_SCREENSHOT_DIR set the pictures are kept there (examples/screenshots).
    const QString folder = qEnvironmentVariable("ORBWEAVE_SCREENSHOT_DIR");
    auto keep = [&folder](const QPixmap& picture, const char* name) {
        QVERIFY(!picture.isNull());
        if (!folder.isEmpty()) QVERIFY(picture.save(folder + "/" + name));
    };
    {
        Fixture f;
        AddConductor(f.ws, "Solenoid 30 10 10 1 2");
        f.ws.conductors[0].current = 1;
        const int s = AddSlice(f.ws);
        // A 100 x 100 slice of 40 mm standing in the coil's axis.
        SetSlicePlacement(f.ws, s, {.rx = 90, .tz = 10, .sx = 4, .sy = 4});
        SetSliceShow1D(f.ws, s, true);
        Get_Image_Slice(f.ws, s);
        // A small fall of the current, so that dB/dt (per second of samples) is of the
        // size of the field itself.
        f.ws.conductors[0].current = 0.9999995;
        Get_Image_Slice(f.ws, s);
        QCOMPARE(f.preview->SeriesCount(), 3);
        QVERIFY(QTest::qWaitForWindowExposed(f.preview.get()));
        keep(f.preview->grab(), "field_preview.png");
    }
    RecordingHost host;
    Workspace ws{host};
    AddConductor(ws, "Solenoid 30 10 10 1 2");
    ws.conductors[0].current = 1;
    ViewTab tab(ws);
    tab.SubTabs()->setCurrentIndex(1);
    tab.field_pos[2]->setValue(5);
    tab.resize(410, tab.sizeHint().height());
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    keep(tab.grab(), "view_screen_tab.png");
}

QTEST_MAIN(FieldPreviewTest)
#include "field_preview_test.moc"
