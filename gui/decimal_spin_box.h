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
    // The widest value of the range need not fit: in the narrow side panel the boxes of a
    // row share its width.
    QSize minimumSizeHint() const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
};

// A box of the side panel: `unit` (may be empty) shown behind the number, the object
// name `object`, growing with its row.
DecimalSpinBox* UnitBox(double minimum, double maximum, int decimals, double value,
                        const char* unit, const char* object, QWidget* parent);

} // namespace orbweave::gui
