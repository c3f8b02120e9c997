// Number boxes: the decimal comma whatever the locale, with or without a unit behind.
#include "gui/decimal_spin_box.h"

#include <QLineEdit>
#include <QLocale>
#include <QtTest>

using orbweave::gui::DecimalSpinBox;

class DecimalSpinBoxTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs the slot below once for each row added here.
    void typedTextIsReadWithTheComma_data();
    void typedTextIsReadWithTheComma();
    void typingIntoTheBoxSetsTheValue();
};

void DecimalSpinBoxTest::typedTextIsReadWithTheComma_data() {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("state");
    QTest::addColumn<double>("value"); // what the box reads; 7 = the old value kept
    QTest::newRow("plain") << ""
                           << "12,5" << int(QValidator::Acceptable) << 12.5;
    QTest::newRow("with unit") << " mm"
                               << "12,5 mm" << int(QValidator::Acceptable) << 12.5;
    QTest::newRow("unit left out") << " mm"
                                   << "-3,25" << int(QValidator::Acceptable) << -3.25;
    QTest::newRow("point refused") << " mm"
                                   << "1.5 mm" << int(QValidator::Invalid) << 7.0;
    QTest::newRow("letters refused") << " µT"
                                     << "abc µT" << int(QValidator::Invalid) << 7.0;
    // A trailing comma with no digits after it still reads as 4.
    QTest::newRow("trailing comma") << " mm"
                                    << "4, mm" << int(QValidator::Acceptable) << 4.0;
    // Outside the range -360 … 360 the text is only Intermediate, yet valueFromText still returns
    // 400 without clamping it.
    QTest::newRow("beyond the range") << " °"
                                      << "400 °" << int(QValidator::Intermediate) << 400.0;
    // Only the suffix is left, so the text is Intermediate and the value 7 is kept.
    QTest::newRow("empty") << " mm"
                           << " mm" << int(QValidator::Intermediate) << 7.0;
}

void DecimalSpinBoxTest::typedTextIsReadWithTheComma() {
    QFETCH(QString, suffix);
    QFETCH(QString, typed);
    QFETCH(int, state);
    QFETCH(double, value);
    // English uses the decimal point, so a passing comma row shows the box does not take its
    // separator from the locale.
    QLocale::setDefault(QLocale(QLocale::English)); // a locale with the decimal point
    DecimalSpinBox box(-360, 360, 3, 7);
    box.setSuffix(suffix);
    // validate takes the text by reference and may change it, so it gets a copy while
    // valueFromText reads the text as typed.
    QString text = typed;
    int pos = 0;
    QCOMPARE(int(box.validate(text, pos)), state);
    QCOMPARE(box.valueFromText(typed), value);
}

void DecimalSpinBoxTest::typingIntoTheBoxSetsTheValue() {
    DecimalSpinBox box(-1000, 1000, 3, 0);
    box.setSuffix(" mm");
    // The value 0 is shown with the comma, three decimals and the unit.
    QCOMPARE(box.text(), QString("0,000 mm"));
    // Everything is selected first so that the typed keys replace the old text.
    box.findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(&box, "42,25");
    // Return commits the text; the box reads it again and then shows the new value with three
    // decimals.
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.value(), 42.25);
    QCOMPARE(box.text(), QString("42,250 mm"));
}

QTEST_MAIN(DecimalSpinBoxTest)
#include "decimal_spin_box_test.moc"
