// A number box that shows and reads numbers with the decimal comma, through the one
// number format of the program, whatever the process locale says.
#pragma once

#include <QDoubleSpinBox>

namespace orbweave::gui {

class DecimalSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    // A box for minimum … maximum with `decimals` places, showing `value`.
    DecimalSpinBox(double minimum, double maximum, int decimals, double value,
                   QWidget* parent = nullptr);

    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
};

} // namespace orbweave::gui
