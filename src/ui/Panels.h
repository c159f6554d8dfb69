#pragma once

#include "ui/VN.h"

#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace ravesk {

class SectionLabel;

// A rounded container (radius 22, VN::panel, VN::stroke border), inset 18,
// taking the whole width offered: an optional SectionLabel title, 14 px
// above the content. Put the content in with setContent() or add widgets to
// contentLayout().
class Panel : public QWidget
{
    Q_OBJECT

public:
    // A title that is present, even empty, shows a section label.
    explicit Panel(std::optional<QString> title = std::nullopt, QWidget *parent = nullptr);

    // Replaces the content; the panel takes ownership.
    void setContent(QWidget *content);
    QVBoxLayout *contentLayout() const { return m_layout; }
    SectionLabel *titleLabel() const { return m_title; }

    static constexpr int inset = 18;
    static constexpr int spacing = 14;
    static constexpr qreal cornerRadius = 22;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
    SectionLabel *m_title = nullptr;
    QWidget *m_content = nullptr;
};

// The header of a detail view: the title (24 px heavy, tightened 0.6 px,
// VN::text) over an optional subtitle (12 px, VN::text2), then a flexible
// space and the trailing widget, vertically centred, 14 px apart.
class DetailHeader : public QWidget
{
    Q_OBJECT

public:
    DetailHeader(const QString &title, std::optional<QString> subtitle = std::nullopt,
                 QWidget *trailing = nullptr, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(std::optional<QString> subtitle);
    // Replaces the trailing widget; the header takes ownership.
    void setTrailing(QWidget *trailing);

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    QHBoxLayout *m_row;
    QWidget *m_trailing = nullptr;
};

// A figure with its caption: the caption in capitals (9 px heavy, 2 px
// spacing, VN::text3) over the value (monospaced 22 px bold in `color`, one
// line, shrinking to 0.6 of its size before it is cut short with "…").
// Inset 14 × 11, at least 150 wide, radius 16, VN::panel with VN::stroke.
class StatBox : public QWidget
{
    Q_OBJECT

public:
    StatBox(const QString &value, const QString &caption, const QColor &color = VN::text,
            QWidget *parent = nullptr);

    void setValue(const QString &value);
    void setCaption(const QString &caption);
    void setColor(const QColor &color);
    QString value() const { return m_value; }

    // The value's pixel size that fits `available` pixels when the text is
    // `widthAtFull` pixels wide at the full 22 px: 22 when it fits, else
    // scaled down, but never below 0.6 × 22 (the rest is cut short).
    static qreal fittedPixelSize(qreal widthAtFull, qreal available);

    static constexpr qreal valuePixelSize = 22;
    static constexpr int minimumBoxWidth = 150;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_value;
    QString m_caption;
    QColor m_color;
};

// A small capsule: the text in capitals (9 px heavy, 1 px spacing) in
// `color`, on `color` at 12 % opacity, inset 8 × 4.
class Badge : public QWidget
{
    Q_OBJECT

public:
    Badge(const QString &text, const QColor &color, QWidget *parent = nullptr);

    void setText(const QString &text);
    void setColor(const QColor &color);
    QString text() const { return m_text; }
    QColor color() const { return m_color; }

    static QColor background(const QColor &color) { return VN::withAlpha(color, 0.12); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};

// A glowing dot: a circle (or a square with corners of radius size ÷ 3) of
// `size` pixels in `color`, with a glow of `color` around it. The glow is
// inside the widget: the widget is `size` + 2 × glowMargin() square, the dot
// at its centre (Qt cannot paint outside a widget). The glow's opacity and
// radius default to 0.55 and 0.9 × size.
class GlowDot : public QWidget
{
    Q_OBJECT

public:
    GlowDot(const QColor &color, qreal size, bool square = false, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    void setGlow(qreal opacity, qreal radius);

    qreal cornerRadius() const { return m_square ? m_size / 3 : m_size / 2; }
    int glowMargin() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    qreal m_size;
    bool m_square;
    qreal m_glowOpacity;
    qreal m_glowRadius;
};

} // namespace ravesk
