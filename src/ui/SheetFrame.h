#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ravesk {

// The chrome of a modal sheet: a 38 px title bar (VN::toolbar, padding 14)
// with the title (13 px semibold) and a compact "Fermer" button, a 1 px
// VN::hairline separator, then the content padded 14, all `width` pixels
// wide on VN::bg; the height follows the content. "Fermer" and Escape
// dismiss the sheet (reject(): finished() tells the presenter, which clears
// its flag). Open it with open(), never exec().
class SheetFrame : public QDialog
{
    Q_OBJECT

public:
    SheetFrame(const QString &title, int width, QWidget *parent = nullptr);

    // Puts the content under the title bar; the frame takes ownership.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    QString title() const;
    QPushButton *closeButton() const { return m_close; }

    static constexpr int titleBarHeight = 38;
    static constexpr int padding = 14;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title;
    QPushButton *m_close;
    QVBoxLayout *m_body;
    QWidget *m_content = nullptr;
};

} // namespace ravesk
