#pragma once

#include "ui/VN.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <optional>

namespace ravesk {

class ThumbnailCache;

// A clip's thumbnail in a 16:9 area fitted into the widget and centred,
// rounded (radius 10): the picture stretched to cover the area (overflow cut
// off), or, without one, the "play.rectangle" symbol (17 px, VN::text3) on
// the fixed dark grey VN::thumbnail. A thumbnail already in memory shows at
// once; one that must be read from disk is read on a worker and shown when
// it arrives.
class ThumbFill : public QWidget
{
    Q_OBJECT

public:
    explicit ThumbFill(std::optional<QString> name = std::nullopt, QWidget *parent = nullptr);
    // Reads from `cache` instead of the application's cache (tests).
    ThumbFill(ThumbnailCache &cache, std::optional<QString> name, QWidget *parent = nullptr);

    void setName(const std::optional<QString> &name);
    bool hasImage() const { return !m_image.isNull(); }
    // The rounding of the picture's corners (cornerRadius unless told).
    void setCornerRadius(qreal radius);

    // The rules.
    static constexpr QColor background = VN::thumbnail;
    static constexpr qreal cornerRadius = 10;
    // The 16:9 area fitted into `bounds`, centred.
    static QRectF area(const QRectF &bounds);
    // The part of an image of `imageSize` that covers `area` (kept
    // proportions, centred, the rest cut off).
    static QRectF coverSource(const QSizeF &imageSize, const QSizeF &area);

    QSize sizeHint() const override { return {160, 90}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 9 / 16; }

Q_SIGNALS:
    // The picture arrived from disk (or none could be read).
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThumbnailCache &m_cache;
    std::optional<QString> m_name;
    QImage m_image;
    quint64 m_request = 0;
    qreal m_radius = cornerRadius;
};

// A dashed tile that invites an action ("Ajouter une source", …): a button
// without chrome whose whole surface is clickable. Big: a centred column
// (28 px symbol, 13 px medium title, 12 px subtitle) inset 40 × 20; not big:
// a row 40 high (14 px symbol, 12 px title, no subtitle). While the pointer
// is over it: VN::card fill, VN::selectHi dashed border (5 on, 4 off), text
// in VN::text (subtitle VN::text2); otherwise clear fill, VN::strokeStrong
// border, VN::text2 (subtitle VN::text3). Radius 8. clicked() runs the action.
class DashedTile : public QAbstractButton
{
    Q_OBJECT

public:
    DashedTile(const QString &icon, const QString &title, std::optional<QString> subtitle = std::nullopt,
               bool big = false, QWidget *parent = nullptr);

    bool hover() const { return m_hover; }
    bool big() const { return m_big; }

    struct Look
    {
        QColor symbolAndTitle;
        QColor subtitle;
        QColor fill;
        QColor border;
    };
    static Look look(bool hover);
    // Whether the subtitle is drawn.
    static bool showsSubtitle(bool big, const std::optional<QString> &subtitle) { return big && subtitle; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int subtitleHeight(int width) const;

    QString m_icon;
    std::optional<QString> m_subtitle;
    bool m_big;
    bool m_hover = false;
};

} // namespace ravesk
