#pragma once

#include <QString>
#include <QWidget>

namespace ravesk {

// A centred notice on the background: a symbol, a title and a line of text.
// Stands where a screen of a later version goes, so nothing pretends to work.
class EmptyState : public QWidget
{
    Q_OBJECT

public:
    EmptyState(const QString &icon, const QString &title, const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QString m_title;
    QString m_text;
};

} // namespace ravesk
