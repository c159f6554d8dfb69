/*
 * Builds ASC MHL histories as plain text and writes them to disk, without an XML writer.
 * handManifest() makes the bytes of a generation, writeHandHistory() stores such bytes under
 * ascmhl, and writeHandChain() then reads the files back to record their handC4() identifiers. The
 * files must therefore be in place before the chain is written, and the chain rewritten after any
 * change that should count as recorded.
 */
#include "HandHistory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace ravesk::test {

namespace {

QString escapedText(const QString &text)
{
    QString out = text.toHtmlEscaped();
    // An XML reader turns a bare carriage return into a line feed, so it goes in as a reference.
    // This must follow the escaping, which would otherwise turn its & into &amp;.
    out.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so the chain records the identifier of zero
    // bytes for it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

QByteArray handManifest(const QList<HandListed> &listed, const HandExtras &extras)
{
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
                               "  <creatorinfo><creationdate>2026-01-01T00:00:00Z</creationdate>"
                               "<hostname>h</hostname><tool>t</tool></creatorinfo>\n"
                               "  <processinfo><process>in-place</process>");
    // An unset list writes no element, while a set but empty one writes an empty ignore element.
    if (extras.ignore) {
        x += QStringLiteral("<ignore>");
        for (const QString &p : *extras.ignore)
            x += QStringLiteral("<pattern>") + escapedText(p) + QStringLiteral("</pattern>");
        x += QStringLiteral("</ignore>");
    }
    x += QStringLiteral("</processinfo>\n");
    if (!listed.isEmpty()) {
        x += QStringLiteral("  <hashes>\n");
        for (const HandListed &l : listed) {
            x += QStringLiteral("    <hash>\n      <path>") + escapedText(l.path) + QStringLiteral("</path>\n");
            for (const HandValue &v : l.values)
                x += QStringLiteral("      <%1 action=\"%2\">%3</%1>\n").arg(v.element, v.action, v.hash);
            x += QStringLiteral("    </hash>\n");
        }
        x += QStringLiteral("  </hashes>\n");
    }
    if (!extras.references.isEmpty()) {
        x += QStringLiteral("  <references>\n");
        for (const auto &[path, c4] : extras.references)
            x += QStringLiteral("    <hashlistreference><path>") + escapedText(path) + QStringLiteral("</path><c4>")
                 + c4 + QStringLiteral("</c4></hashlistreference>\n");
        x += QStringLiteral("  </references>\n");
    }
    x += QStringLiteral("</hashlist>\n");
    return x.toUtf8();
}

QString handC4(const QByteArray &bytes)
{
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha512);
    static const char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    QByteArray number = digest;
    QString digits;
    // Long division of the big-endian digest by 58, one digit per pass, lowest first. For a number
    // ending in bytes 1 and 44, that is 300, the first pass leaves 5 with remainder 10, giving B,
    // and the second gives 6: "6B".
    for (;;) {
        bool zero = true;
        unsigned remainder = 0;
        for (char &byte : number) {
            const unsigned value = (remainder << 8) | static_cast<unsigned char>(byte);
            byte = char(value / 58);
            remainder = value % 58;
            zero = zero && byte == 0;
        }
        digits.prepend(QLatin1Char(alphabet[remainder]));
        if (zero)
            break;
    }
    // 88 digits are enough for 512 bits; shorter numbers are padded with 1, the alphabet's zero.
    return QStringLiteral("c4") + digits.rightJustified(88, QLatin1Char('1'));
}

bool writeHandHistory(const QString &root, const QList<QPair<QString, QByteArray>> &generations)
{
    QStringList names;
    for (const auto &[name, bytes] : generations) {
        // The first failure stops here, leaving earlier files in place and the chain unwritten.
        if (!writeFile(root + QStringLiteral("/ascmhl/") + name, bytes))
            return false;
        names.append(name);
    }
    return writeHandChain(root, names);
}

bool writeHandChain(const QString &root, const QStringList &names)
{
    static const QRegularExpression number(QStringLiteral("\\A(\\d+)"));
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n");
    for (const QString &name : names) {
        const QString folder = root + QStringLiteral("/ascmhl/");
        // The number comes from the leading digits, 0002 giving 2, or 0 without any. Name and
        // identifier are replaced in one call, so a %3 inside a name stays as it is.
        x += QStringLiteral("  <hashlist sequencenr=\"%1\">\n    <path>%2</path>\n    <c4>%3</c4>\n  </hashlist>\n")
                 .arg(number.match(name).captured(1).toLongLong())
                 .arg(escapedText(name), handC4(readFile(folder + name)));
    }
    x += QStringLiteral("</ascmhldirectory>\n");
    return writeFile(root + QStringLiteral("/ascmhl/ascmhl_chain.xml"), x.toUtf8());
}

} // namespace ravesk::test
