#pragma once

#include <QLabel>

namespace ravesk {

// The small title of a section: its text in upper case, 9 px heavy, 2 px
// between letters, VN::text3. setText() takes the text as written; the label
// shows it in capitals (and reports it that way to screen readers).
class SectionLabel : public QLabel
{
    Q_OBJECT

public:
    explicit SectionLabel(const QString &text = {}, QWidget *parent = nullptr);

    void setText(const QString &text);

    // The text as shown.
    static QString shown(const QString &text) { return text.toUpper(); }
};

} // namespace ravesk
