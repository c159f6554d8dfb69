#pragma once

#include "reports/ExportItem.h"

#include <QString>

#include <optional>

// Small builders for export items: a clip of a card with only the fields a
// test cares about.

namespace ravesk::test {

inline CDL cdlOf(std::array<double, 3> slope, std::array<double, 3> offset, std::array<double, 3> power,
                 double saturation)
{
    CDL cdl;
    cdl.slope = slope;
    cdl.offset = offset;
    cdl.power = power;
    cdl.saturation = saturation;
    return cdl;
}

inline Look lookOf(const QString &name, const CDL &cdl)
{
    Look look;
    look.name = name;
    look.cdl = cdl;
    return look;
}

struct ItemBuilder
{
    ExportItem item;

    explicit ItemBuilder(const QString &fileName)
    {
        item.clip.fileName = fileName;
        item.clip.relativePath = QStringLiteral("CLIP/") + fileName;
        item.card.camera = QStringLiteral("A");
        item.card.roll = QStringLiteral("A001");
    }
    ItemBuilder &fps(double value) { item.clip.fps = value; return *this; }
    ItemBuilder &duration(double seconds) { item.clip.duration = seconds; return *this; }
    ItemBuilder &timecode(const QString &tc) { item.clip.timecode = tc; return *this; }
    ItemBuilder &size(int width, int height) { item.clip.width = width; item.clip.height = height; return *this; }
    ItemBuilder &audio(int channels) { item.clip.audioChannels = channels; return *this; }
    ItemBuilder &logging(const QString &scene, const QString &shot, const QString &take)
    {
        item.clip.scene = scene;
        item.clip.shot = shot;
        item.clip.take = take;
        return *this;
    }
    ItemBuilder &comment(const QString &text) { item.clip.comment = text; return *this; }
    ItemBuilder &label(const QString &text) { item.clip.label = text; return *this; }
    ItemBuilder &flag(ClipFlag value) { item.clip.flag = value; return *this; }
    ItemBuilder &rating(int value) { item.clip.rating = value; return *this; }
    ItemBuilder &codec(const QString &value) { item.clip.codec = value; return *this; }
    ItemBuilder &hash(const QString &value) { item.clip.hash = value; return *this; }
    ItemBuilder &field(const QString &name, const QString &value) { item.clip.customFields.insert(name, value); return *this; }
    ItemBuilder &look(const Look &value) { item.look = value; return *this; }
    ItemBuilder &card(const QString &camera, const QString &roll)
    {
        item.card.camera = camera;
        item.card.roll = roll;
        return *this;
    }
    ItemBuilder &destination(const QString &folder) { item.card.destinationPaths = {folder}; return *this; }
    ItemBuilder &relativePath(const QString &path) { item.clip.relativePath = path; return *this; }

    operator ExportItem() const { return item; }
};

} // namespace ravesk::test
