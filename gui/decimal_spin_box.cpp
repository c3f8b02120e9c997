/*
 * Makes QDoubleSpinBox show, read and check numbers through the program's own number format
 * instead of the locale. textFromValue formats with a pattern of zeros. valueFromText and validate
 * first strip the prefix and unit, then parse with TryStrToFloat, so the three methods agree on
 * one text format.
 */
#include "gui/decimal_spin_box.h"

#include "core/number_format.h"

#include <algorithm>
#include <string>

namespace orbweave::gui {

namespace {

// The typed number without the box's prefix and unit.
std::string Stripped(const QString& text, const QString& prefix, const QString& suffix) {
    QString t = text;
    if (!prefix.isEmpty() && t.startsWith(prefix)) t.remove(0, prefix.size());
    const QString unit = suffix.trimmed();
    t = t.trimmed();
    // The unit is compared trimmed because the text is trimmed before the unit is chopped off. For
    // example, "12,5 mm" with the suffix " mm" becomes "12,5".
    if (!unit.isEmpty() && t.endsWith(unit)) t.chop(unit.size());
    return std::string(TrimBlanks(t.toStdString()));
}

} // namespace

DecimalSpinBox::DecimalSpinBox(double minimum, double maximum, int decimals, double value,
                               QWidget* parent)
    : QDoubleSpinBox(parent) {
    setDecimals(decimals);
    setRange(minimum, maximum);
    setValue(value);
    setKeyboardTracking(false);
}

QSize DecimalSpinBox::minimumSizeHint() const {
    const QSize hint = QDoubleSpinBox::minimumSizeHint();
    return {std::min(hint.width(), 64), hint.height()};
}

DecimalSpinBox* UnitBox(double minimum, double maximum, int decimals, double value,
                        const char* unit, const char* object, QWidget* parent) {
    auto* box = new DecimalSpinBox(minimum, maximum, decimals, value, parent);
    if (unit && *unit) box->setSuffix(QString::fromUtf8(unit));
    box->setObjectName(object);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->setMinimumWidth(60);
    return box;
}

QString DecimalSpinBox::textFromValue(double value) const {
    // "0.000" style pattern with the box's number of places.
    const int places = std::max(0, decimals());
    // The pattern has places + 2 characters with the point second, so 3 places give "0.000" and 0
    // places give "0".
    std::string pattern(static_cast<std::size_t>(places > 0 ? places + 2 : 1), '0');
    if (places > 0) pattern[1] = '.';
    return QString::fromStdString(FormatFloat(pattern, value));
}

double DecimalSpinBox::valueFromText(const QString& text) const {
    double v = 0;
    // Text that does not parse keeps the current value instead of turning into 0.
    if (!TryStrToFloat(Stripped(text, prefix(), suffix()), v)) return value();
    return v;
}

QValidator::State DecimalSpinBox::validate(QString& text, int& pos) const {
    (void)pos;
    const std::string t = Stripped(text, prefix(), suffix());
    if (t.empty() || t == "-" || t == "+") return QValidator::Intermediate;
    // A point is refused outright, since the format uses the decimal comma.
    if (t.find('.') != std::string::npos) return QValidator::Invalid;
    double v = 0;
    if (!TryStrToFloat(t, v)) {
        // A trailing comma or exponent sign is on its way to a number.
        const char last = t.back();
        return (last == ',' || last == 'e' || last == 'E') ? QValidator::Intermediate
                                                           : QValidator::Invalid;
    }
    // A value out of range is Intermediate, not Invalid. With a minimum of 10, for example, typing
    // 1 on the way to 15 is still allowed.
    if (v < minimum() || v > maximum()) return QValidator::Intermediate;
    return QValidator::Acceptable;
}

} // namespace orbweave::gui
