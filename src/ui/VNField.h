#pragma once

#include <QStringList>
#include <QWidget>

class QFontMetrics;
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
    // The prompt, and shorter forms of it for a field too narrow to show it
    // whole: the field shows the first form that fits its width (the last
    // when none does), and screen readers read the whole prompt as the
    // field's description.
    void setPrompt(const QString &prompt, const QStringList &shorter = {});
    // The form of `forms` that `width` pixels hold in `metrics`.
    static QString fittingPrompt(const QStringList &forms, const QFontMetrics &metrics, int width);
    bool mono() const { return m_mono; }

    QLineEdit *lineEdit() const { return m_edit; }

    static constexpr int spacing = 4;
    static constexpr int inset = 8;
    static constexpr int minimumFieldHeight = 24;
    static constexpr qreal cornerRadius = 5;

Q_SIGNALS:
    // Every keystroke, with the whole new text.
    void textEdited(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitPrompt();

    QStringList m_prompts;
    QLabel *m_title;
    QLineEdit *m_edit;
    bool m_mono;
};

} // namespace ravesk
