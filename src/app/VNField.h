#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace ravesk {

// A one-line text field with its title above it (11 px, VN::text2), 4 px
// between them. The field: 12 px text in VN::text (monospaced when `mono`,
// for figures and paths), the prompt in VN::text3 while empty, inset 8, at
// least 24 high, on VN::field with a VN::strokeStrong border, radius 5.
//
// The text belongs to the caller: textEdited() fires on every keystroke
// (nothing is trimmed or checked); setText() from the caller's model never
// moves the cursor when the text is unchanged. The field's accessible name is
// its title.
class VNField : public QWidget
{
    Q_OBJECT

public:
    VNField(const QString &title, const QString &prompt = {}, bool mono = false, QWidget *parent = nullptr);

    QString text() const;
    // Shows the caller's text; does nothing when it is already shown.
    void setText(const QString &text);

    QString title() const;
    void setTitle(const QString &title);
    void setPrompt(const QString &prompt);
    bool mono() const { return m_mono; }

    QLineEdit *lineEdit() const { return m_edit; }

    static constexpr int spacing = 4;
    static constexpr int inset = 8;
    static constexpr int minimumFieldHeight = 24;
    static constexpr qreal cornerRadius = 5;

Q_SIGNALS:
    // Every keystroke, with the whole new text.
    void textEdited(const QString &text);

private:
    QLabel *m_title;
    QLineEdit *m_edit;
    bool m_mono;
};

} // namespace ravesk
