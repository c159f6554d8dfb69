// The HTML day report: one page that needs no other file. The style sheet is
// inline and each thumbnail is embedded as the JPEG bytes it was stored with,
// so the page can be mailed or archived on its own and prints A4 landscape.
#include "reports/ReportBuilder.h"

#include "model/AppPaths.h"
#include "model/Fmt.h"
#include "model/PlainText.h"
#include "model/Timecode.h"
#include "platform/AppVersion.h"
#include "platform/Clock.h"
#include "workflow/CardReview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ravesk::ReportBuilder {

namespace {

// Free text from the library, such as names, paths and comments, goes through here before it joins
// the markup; a bare "<" in a clip comment would otherwise open a tag.
QString esc(const QString &text)
{
    return PlainText::xmlEscaped(text);
}

// html() writes each entry on a line of its own inside the style element. The th rule is two
// adjacent literals with no comma between them, which the language joins into one entry; a comma
// there would cut the rule in the middle of a declaration.
const char *const styleLines[] = {
    "@page { size: A4 landscape; margin: 12mm; }",
    "* { box-sizing: border-box; }",
    "body { font: 11px -apple-system, \"Helvetica Neue\", sans-serif; color: #111; margin: 24px; }",
    "h1 { font-size: 22px; margin: 0 0 2px; } h2 { font-size: 15px; margin: 24px 0 6px; }",
    ".sub { color: #666; margin-bottom: 16px; }",
    ".grid { display: grid; grid-template-columns: repeat(4, 1fr); gap: 8px; margin: 12px 0 8px; }",
    ".box { border: 1px solid #ddd; border-radius: 8px; padding: 8px 10px; }",
    ".box b { display: block; font-size: 16px; font-family: ui-monospace, Menlo, monospace; }",
    ".lab { text-transform: uppercase; letter-spacing: 1.5px; font-size: 9px; color: #777; }",
    "table { width: 100%; border-collapse: collapse; margin-top: 6px; page-break-inside: auto; }",
    "tr { page-break-inside: avoid; }",
    "th { text-align: left; font-size: 9px; text-transform: uppercase; letter-spacing: 1px; color: "
    "#666; border-bottom: 1px solid #bbb; padding: 4px; }",
    "td { border-bottom: 1px solid #eee; padding: 4px; vertical-align: middle; }",
    ".mono { font-family: ui-monospace, Menlo, monospace; }",
    ".ok { color: #0a7d3b; font-weight: 600; } .ko { color: #c0262d; font-weight: 600; }",
    ".bar { width: 4px; border-radius: 2px; }",
    "img { width: 96px; height: 54px; object-fit: cover; border-radius: 3px; background: #000; }",
    ".card { page-break-inside: avoid; }",
    ".small { color: #777; font-size: 9px; }",
};

// Only a missing value gives the dash: a value that is present but empty leaves the cell empty.
QString orDash(const std::optional<QString> &value)
{
    return value ? esc(*value) : QStringLiteral("—");
}

// The thumbnail's JPEG bytes as they are stored, or nothing when the file
// cannot be read. Appended in place: the images make most of the page.
void appendImageElement(QString &out, const Clip &clip, const QString &thumbnails)
{
    // Each early return leaves the picture cell empty, so a missing or unreadable thumbnail never
    // stops the report.
    if (!clip.thumbnail)
        return;
    QFile file(QDir(thumbnails).filePath(*clip.thumbnail));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // readAll() can return part of a file when reading fails, so the error is checked afterwards
    // and a partial image is dropped rather than embedded.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    out += QStringLiteral("<img src=\"data:image/jpeg;base64,");
    // Base64 is plain ASCII without quotes or angle brackets, so it needs neither UTF-8 decoding
    // nor escaping inside the attribute.
    out += QLatin1StringView(bytes.toBase64());
    out += QStringLiteral("\">");
}

// Draws the rating as stars, then the flag: a rating of 3 on a circled clip gives three stars, a
// space and a circle. The result holds only these symbols, so the caller adds it without escaping.
QString noteText(const Clip &clip)
{
    QString note = QString(QChar(0x2605)).repeated(qMax(0, clip.rating));
    if (clip.flag == ClipFlag::circled)
        note += QStringLiteral(" \u25EF");
    else if (clip.flag == ClipFlag::rejected)
        note += QStringLiteral(" \u2715");
    return note;
}

// Appends one table row. Its eleven cells must stay in the order of the header row written by
// appendCardSection(), so a column is added or moved in both places.
void appendClipRow(QString &row, const Clip &clip, const QString &thumbnails)
{
    // Only the filled fields are collected, so the separator never stands beside a gap: scene 12
    // and take 3 without a comment give "Sc. 12 · Pr. 3". The joined text is escaped once, when it
    // is written to the last cell.
    QStringList parts;
    if (!clip.scene.isEmpty())
        parts << QStringLiteral("Sc. ") + clip.scene;
    if (!clip.take.isEmpty())
        parts << QStringLiteral("Pr. ") + clip.take;
    if (!clip.comment.isEmpty())
        parts << clip.comment;

    row += QStringLiteral("<tr><td>");
    appendImageElement(row, clip, thumbnails);
    row += QStringLiteral("</td><td class=\"mono\">");
    row += esc(clip.fileName);
    if (clip.segments > 1)
        row += QStringLiteral(" <span class=\"small\">(%1 segments)</span>").arg(clip.segments);
    row += QStringLiteral("</td><td class=\"mono\">");
    row += orDash(clip.timecode);
    row += QStringLiteral("</td><td class=\"mono\">");
    row += Timecode::duration(clip.duration, clip.fps);
    row += QStringLiteral("</td><td>");
    row += orDash(clip.codec);
    row += QStringLiteral("</td><td>");
    row += orDash(clip.resolution());
    row += QStringLiteral("</td><td>");
    row += clip.fps ? Fmt::number(*clip.fps, 3) : QStringLiteral("—");
    row += QStringLiteral("</td><td>");
    row += esc(unbroken(Fmt::byteCount(clip.size)));
    row += QStringLiteral("</td><td class=\"mono small\">");
    row += esc(clip.hash);
    row += QStringLiteral("</td><td>");
    row += noteText(clip);
    row += QStringLiteral("</td><td>");
    row += esc(parts.join(QStringLiteral(" · ")));
    row += QStringLiteral("</td></tr>");
}

// Appends one card: heading with its state, copy facts, destinations and MHL files, then problems,
// warnings and the clip table. The div opened here is closed on the last line, so an early return
// in between would nest the next card inside this one.
void appendCardSection(QString &out, const CardOffload &card, const Project &project, const QString &thumbnails)
{
    // One answer picks both the colour class and the label. A card that is not ready shows its own
    // status instead, put in capitals before escaping so that the entities escaping adds keep
    // their lower case.
    const bool ready = isCardReady(card, project);
    out += QStringLiteral("<div class=\"card\"><h2>") + esc(card.roll) + QStringLiteral(" · ")
                + esc(card.volumeName) + QStringLiteral(" <span class=\"")
                + (ready ? QStringLiteral("ok") : QStringLiteral("ko")) + QStringLiteral("\">")
                + (ready ? QStringLiteral("PRÊTE À FORMATER") : esc(statusLabel(card.status).toUpper()))
                + QStringLiteral("</span></h2>");

    out += QStringLiteral("<div class=\"small\">Caméra ") + esc(card.camera);
    if (!card.cameraKind.isEmpty())
        out += QStringLiteral(" (") + esc(card.cameraKind) + QLatin1Char(')');
    out += QStringLiteral(" · ") + QString::number(card.fileCount) + QStringLiteral(" fichiers · ")
         + esc(unbroken(Fmt::byteCount(card.totalBytes))) + QStringLiteral(" · ") + esc(displayName(card.algorithm))
         + QStringLiteral(" · ") + Fmt::time(card.started) + QStringLiteral(" → ") + Fmt::time(card.finished);
    // The speed is left out, separator included, when none can be given.
    if (const std::optional<double> speed = copySpeed(project, card))
        out += QStringLiteral(" · ") + esc(unbroken(Fmt::speed(*speed)));
    out += QStringLiteral("</div><div class=\"small\">");
    // Copies are numbered from 1 in the card's order of destinations, so index 0 reads "Copie 1".
    for (int i = 0; i < card.destinationPaths.size(); ++i)
        out += QStringLiteral("Copie %1 : <span class=\"mono\">").arg(i + 1) + esc(card.destinationPaths.at(i))
             + QStringLiteral("</span><br>");
    for (const QString &mhl : card.mhlFiles)
        out += QStringLiteral("MHL : <span class=\"mono\">") + esc(mhl) + QStringLiteral("</span><br>");
    // The review lines depend on the number of copies the project requires, not on the card alone.
    // They are printed in the red "ko" style, while the card's warnings below get only a sign.
    for (const QString &error :
         CardReview::lines(card, project.requiredCopies, CardReview::destinationNames(card, project)))
        out += QStringLiteral("<span class=\"ko\">") + esc(error) + QStringLiteral("</span><br>");
    // U+FE0E after the warning sign asks for its plain text form instead of a colour emoji.
    for (const QString &warning : card.warnings)
        out += QStringLiteral("\u26A0\uFE0E ") + esc(warning) + QStringLiteral("<br>");
    out += QStringLiteral("</div>");

    // A card without clips gets no table, rather than a lone header row.
    if (!card.clips.isEmpty()) {
        out += QStringLiteral("<table><tr><th></th><th>Clip</th><th>TC début</th><th>Durée</th><th>Codec</th>"
                              "<th>Image</th><th>i/s</th><th>Taille</th><th>Empreinte</th><th>Note</th>"
                              "<th>Commentaire</th></tr>");
        for (const Clip &clip : card.clips)
            appendClipRow(out, clip, thumbnails);
        out += QStringLiteral("</table>");
    }
    out += QStringLiteral("</div>");
}

} // namespace

// Builds the page in three steps: totals and readiness of the day, an estimate of the page's
// length, then the markup from head to footer. The summary boxes and the verdict come before the
// cards, which is why the totals need a pass of their own.
QString html(const Project &project, const ShootDay &day)
{
    const QString tag = dayTag(day);
    const QString thumbnails = AppPaths::thumbnails();

    int clipCount = 0;
    qint64 volume = 0;
    double shot = 0;
    // A day without cards starts as not ready. After that a single card that is not ready settles
    // the answer, and the remaining cards are no longer asked.
    bool dayReady = !day.cards.isEmpty();
    for (const CardOffload &card : day.cards) {
        clipCount += card.clips.size();
        volume += card.totalBytes;
        for (const Clip &clip : card.clips) {
            // A clip of unknown duration adds nothing, so the total shot time covers the known
            // durations only.
            if (clip.duration)
                shot += *clip.duration;
        }
        dayReady = dayReady && isCardReady(card, project);
    }

    QString out;
    // The inlined images make most of the page: reserving for them up front
    // spares copying a page of many megabytes again and again as it grows.
    qint64 estimate = 8192 + qint64(clipCount) * 1024;
    for (const CardOffload &card : day.cards) {
        for (const Clip &clip : card.clips) {
            // Base64 turns 3 bytes into 4 characters: a 30,000-byte thumbnail counts for 40,000,
            // plus 64 that more than cover the img element around it. The multiplication comes
            // first, so the integer division loses less than one character. A file that does not
            // exist has size 0 and adds only the 64.
            if (clip.thumbnail)
                estimate += QFileInfo(QDir(thumbnails).filePath(*clip.thumbnail)).size() * 4 / 3 + 64;
        }
    }
    // The cap of 2^30 characters bounds the reservation, not the page: a longer text still grows
    // as it is appended to.
    out.reserve(qsizetype(qMin<qint64>(estimate, 1LL << 30)));
    out += QStringLiteral("<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\">\n<title>")
         + esc(project.name) + QStringLiteral(" — ") + tag + QStringLiteral("</title>\n<style>\n");
    for (const char *line : styleLines)
        out += QString::fromUtf8(line) + QLatin1Char('\n');
    out += QStringLiteral("</style></head><body>\n<h1>") + esc(project.name) + QStringLiteral(" — ") + tag
         + QStringLiteral(" · ") + esc(Fmt::longDate(day.date));
    out += QStringLiteral("</h1>\n<div class=\"sub\">") + esc(project.production);
    // Director and image credits are dropped with their labels when empty, whereas the DIT's label
    // is printed in any case.
    if (!project.director.isEmpty())
        out += QStringLiteral(" · Réal. ") + esc(project.director);
    if (!project.dop.isEmpty())
        out += QStringLiteral(" · Image ") + esc(project.dop);
    out += QStringLiteral(" · DIT ") + esc(project.ditName) + QLatin1Char(' ') + esc(project.ditEmail)
         + QLatin1Char(' ') + esc(project.ditPhone);
    // Four boxes fill the four columns of the .grid rule, so a fifth would wrap to a second row.
    out += QStringLiteral("</div>\n<div class=\"grid\">\n  <div class=\"box\"><span class=\"lab\">Cartes</span><b>")
         + QString::number(day.cards.size())
         + QStringLiteral("</b></div>\n  <div class=\"box\"><span class=\"lab\">Clips</span><b>")
         + QString::number(clipCount)
         + QStringLiteral("</b></div>\n  <div class=\"box\"><span class=\"lab\">Volume</span><b>")
         + esc(unbroken(Fmt::byteCount(volume)))
         + QStringLiteral("</b></div>\n  <div class=\"box\"><span class=\"lab\">Durée tournée</span><b>")
         + Fmt::hms(shot) + QStringLiteral("</b></div>\n</div>\n<div class=\"");
    // The same flag picks the colour class and the sentence, so the two cannot disagree.
    out += dayReady ? QStringLiteral("ok") : QStringLiteral("ko");
    out += QStringLiteral("\">");
    if (dayReady)
        out += QStringLiteral("Toutes les cartes du jour sont vérifiées sur %1 copies ou plus.")
                   .arg(project.requiredCopies);
    else
        out += QStringLiteral("Au moins une carte n'est pas prête à formater — voir le détail.");
    out += QStringLiteral("</div>");
    for (const CardOffload &card : day.cards)
        appendCardSection(out, card, project, thumbnails);
    out += QStringLiteral("<p class=\"small\">Généré par ") + esc(appNameAndVersion()) + QStringLiteral(" le ") + esc(Fmt::longDate(clock().now()))
         + QStringLiteral(" à ") + Fmt::clock(clock().now()) + QStringLiteral(".</p></body></html>");
    return out;
}

} // namespace ravesk::ReportBuilder
