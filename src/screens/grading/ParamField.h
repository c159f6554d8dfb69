#pragma once

#include "screens/grading/GradeControlRules.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace ravesk {

class ScrubField;

// A labelled number of the grading screens: the label, a boxed value field
// of sixty-six pixels changed by dragging or typing, and under the field a
// thin colour strip telling what the parameter does.
class ParamField : public QWidget
{
    Q_OBJECT

public:
    enum class Strip { temp, tint, contrast, pivot, detail, rainbow, saturation, shadows, highlights };

    struct Spec
    {
        QString label;
        ValueRange range;
        double neutral = 0;
        double step = 1;
        int digits = 0;
        Strip strip = Strip::contrast;
        std::optional<int> labelWidth;
    };

    ParamField(const Spec &spec, ValueBinding value, QWidget *parent = nullptr);

    // The strip's colours, leading to trailing, at evenly spaced stops.
    static QList<QColor> gradient(Strip strip);

    const Spec &spec() const { return m_spec; }
    ScrubField *field() const { return m_field; }
    QLabel *label() const { return m_label; }
    // Repaints the value after it changed elsewhere.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Spec m_spec;
    QLabel *m_label = nullptr;
    ScrubField *m_field = nullptr;
};

} // namespace ravesk
