/*
 * Builds ExportItem values for the export tests from a few chained calls. ItemBuilder starts from
 * a file name, its setters change the item it holds, and converting it to ExportItem hands out a
 * copy, completed with a verified file record when the card has a destination. cdlOf() and
 * lookOf() make the grades that look() attaches. typedEverywhere() spreads one piece of typed text
 * over the text fields, while variedItems() draws a whole list from a seeded generator, so that a
 * failing list can be made again.
 */
#pragma once

#include "../support/TypedText.h" // also built into the export benchmark

#include "reports/ExportItem.h"

#include <QRandomGenerator>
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

// The look keeps the id it was constructed with, which itemsFromTheLibrary() uses to tie a clip to
// it.
inline Look lookOf(const QString &name, const CDL &cdl)
{
    Look look;
    look.name = name;
    look.cdl = cdl;
    return look;
}

// Each setter returns the builder itself, so a chain works on a temporary too: the conversion
// copies the item out before the temporary ends. The item is public for what the setters cannot
// express, such as a clip without a rate.
struct ItemBuilder
{
    ExportItem item;

    // The relative path is derived here once: "C1.mov" gives "CLIP/C1.mov". Changing
    // item.clip.fileName later leaves the path behind, so relativePath() must then be called as
    // well.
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
    // Replaces the whole list, so a second call does not add a second destination. Its presence is
    // what makes the conversion below add a file record.
    ItemBuilder &destination(const QString &folder) { item.card.destinationPaths = {folder}; return *this; }
    ItemBuilder &relativePath(const QString &path) { item.clip.relativePath = path; return *this; }

    // A card with destinations and no file records holds the clip's file
    // verified and proven on every one of them, as a card whose copy ended well.
    operator ExportItem() const
    {
        // Works on a copy, so the builder stays without records and can be changed and converted
        // again, each time with a record that fits its current path and destinations. Records a
        // test has put in itself are kept as they are.
        ExportItem made = item;
        if (!made.card.destinationPaths.isEmpty() && made.card.files.isEmpty()) {
            OffloadedFile file;
            file.relativePath = made.clip.relativePath;
            file.status = FileStatus::verified;
            // Set before the proofs, since each of them carries this hash. It is independent of
            // the clip's own hash given to hash().
            file.hash = QStringLiteral("5eed");
            // One proof for each destination, k being its index in destinationPaths.
            for (int k = 0; k < made.card.destinationPaths.size(); ++k)
                file.prove({k, ProofHow::readBack, ProofWhy::none, file.hash, std::nullopt});
            made.card.files = {file};
        }
        return made;
    }
};

// A clip whose name, roll, camera, logging, comment and look name each hold
// `typed` between two words (around(), same words as below).
inline ItemBuilder typedEverywhere(const QString &typed)
{
    // The constructor copies this name into the relative path, so the typed text stands there as
    // well.
    ItemBuilder b(around("A001", typed, "C002.mov"));
    b.card(around("Cam", typed, "A"), around("R", typed, "1"))
        .logging(around("1", typed, "2"), around("3", typed, "4"), around("5", typed, "6"))
        .comment(around("deux", typed, "lignes"))
        .look(lookOf(around("Jour", typed, "nuit"), CDL()));
    return b;
}

// Clips of every common rate (and none), start timecodes up to the last
// second of the day, durations up to an hour, comments with tabs and line
// breaks, about one in three without look; the same list for the same seed.
inline QList<ExportItem> variedItems(int count, quint32 seed)
{
    // All draws come from this one generator in sequence: adding, removing or moving a draw
    // changes everything drawn after it, for the same seed.
    QRandomGenerator random(seed);
    const std::optional<double> rates[] = {23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0, std::nullopt};
    const QString comments[] = {QString(), QStringLiteral("Bon jeu"), QStringLiteral("flou\tau début"),
                                QStringLiteral("deux\nlignes"), QStringLiteral("fin\r\nWindows"),
                                QStringLiteral("« guillemets », virgule")};
    QList<ExportItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        // A hundred clips to a number: i = 99 gives A001C100.mov and i = 100 gives A002C001.mov.
        ItemBuilder b(QStringLiteral("A%1C%2.mov").arg(i / 100 + 1, 3, 10, QLatin1Char('0')).arg(i % 100 + 1, 3, 10, QLatin1Char('0')));
        const std::optional<double> rate = rates[random.bounded(int(std::size(rates)))];
        // Written to the item directly because fps() takes a plain double and could not store the
        // empty rate.
        b.item.clip.fps = rate;
        // About one clip in ten has no duration. The others run from 0 to 3599.99 seconds in
        // hundredths, as bounded() excludes its upper limit.
        if (random.bounded(10) != 0)
            b.duration(random.bounded(360000) / 100.0);
        if (random.bounded(8) != 0) {
            // The frame field must stay below the whole-number rate to be a valid timecode: with
            // 24 it is drawn from 00 to 23.
            const int whole = ExportItem::clipRate(rate);
            b.timecode(QStringLiteral("%1:%2:%3:%4")
                           .arg(random.bounded(24), 2, 10, QLatin1Char('0'))
                           .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
                           .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
                           .arg(random.bounded(whole), 2, 10, QLatin1Char('0')));
        }
        b.comment(comments[random.bounded(int(std::size(comments)))]);
        b.logging(QString::number(random.bounded(100)), QString::number(random.bounded(10)), QString::number(random.bounded(9) + 1));
        b.flag(ClipFlag(random.bounded(3))).rating(random.bounded(6)).audio(random.bounded(3));
        b.size(3840, 2160).codec(QStringLiteral("Apple ProRes 422 HQ")).hash(QStringLiteral("%1").arg(random.generate64(), 16, 16, QLatin1Char('0')));
        b.card(QString(QChar(u'A' + i % 3)), QStringLiteral("R%1").arg(i / 50 + 1, 3, 10, QLatin1Char('0')));
        // Reads the roll back from the builder, so it has to follow card(); before that call the
        // roll is still the constructor's A001.
        b.destination(QStringLiteral("/media/RAID/Tournage/J01/") + b.item.card.roll);
        if (random.bounded(3) != 0) {
            // Rounded to six decimals, the precision of the exported grades, so that a value read
            // back from the text can be compared with this one: 0.12345678 becomes 0.123457.
            const auto value = [&](double low, double high) {
                return std::round((low + (high - low) * random.generateDouble()) * 1e6) / 1e6;
            };
            // Seven names go round while the grades are drawn anew: clips 0 and 7, if both have a
            // look, share "Look 0" with different values.
            b.look(lookOf(QStringLiteral("Look %1").arg(i % 7),
                          cdlOf({value(0.5, 1.5), value(0.5, 1.5), value(0.5, 1.5)},
                                {value(-0.1, 0.1), value(-0.1, 0.1), value(-0.1, 0.1)},
                                {value(0.5, 2), value(0.5, 2), value(0.5, 2)}, value(0, 2))));
        }
        // The append converts the builder to an ExportItem, which is where the destination set
        // above gets its verified file record.
        items.append(b);
    }
    return items;
}

} // namespace ravesk::test
