#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>

namespace ravesk {

// A flat button showing one symbol of the icon table: no frame, the
// symbol's colour and opacity given by functions read at each paint, so the
// owner only calls update() when what they depend on changes. Its help text
// is its tooltip and its accessible name.
class SymbolButton : public QAbstractButton
{
    Q_OBJECT

public:
    SymbolButton(QString symbol, qreal px, QSize size, const QString &help, QWidget *parent = nullptr);

    std::function<QColor()> color;
    std::function<qreal()> opacity;
    // Painted under the symbol (a ring, a backdrop); optional.
    std::function<void(QPainter &, const QRectF &)> backdrop;
    // Painted over the symbol (a badge); optional.
    std::function<void(QPainter &, const QRectF &)> overlay;

    qreal shownOpacity() const;
    QColor shownColor() const;

    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Return and Enter press it, as Space does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_symbol;
    qreal m_px;
    QSize m_size;
};

} // namespace ravesk
