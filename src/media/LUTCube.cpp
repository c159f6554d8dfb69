/*
 * Turns the text of a .cube file into a LUTCube and passes images on to the applier. The loader
 * decodes the file in chunks of 1 MiB, cuts the text at line breaks and hands each line to a
 * reader object, which gathers the announced size and the rows. The two are compared only once the
 * whole file is read, so the size header may come before or after the rows.
 */
#include "media/LUTCube.h"

#include "media/ColourText.h"
#include "media/LUTApplier.h"
#include "media/LUTError.h"

#include <QFile>
#include <QStringDecoder>
#include <QThread>

#include <vector>

namespace ravesk {

namespace {

QString unreadableMessage(qint64 size, qint64 rows)
{
    return QStringLiteral("Fichier .cube illisible (taille %1, %2 valeurs).").arg(size).arg(rows);
}

// CR LF counts as two breaks; the empty line between them is skipped by CubeReader::line().
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n': case u'\v': case u'\f': case u'\r':
    case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Reads the lines of a .cube file one at a time. The lattice grows with the
// rows actually present, never with the size a header claims, so a file
// announcing a huge lattice costs nothing before it is refused.
class CubeReader
{
public:
    void line(QStringView raw)
    {
        const QStringView text = raw.trimmed();
        if (text.isEmpty() || text.startsWith(u'#'))
            return;
        fieldCount = 0;
        qsizetype i = 0;
        while (i < text.size()) {
            while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
                ++i;
            const qsizetype start = i;
            while (i < text.size() && text[i] != u' ' && text[i] != u'\t')
                ++i;
            if (i > start) {
                if (fieldCount < 3)
                    fields[fieldCount] = text.mid(start, i - start);
                ++fieldCount;
                lastField = text.mid(start, i - start);
            }
        }
        if (fieldCount == 0)
            return;
        const QStringView keyword = fields[0];
        const auto is = [&](QLatin1StringView name) { return keyword.compare(name, Qt::CaseInsensitive) == 0; };
        if (is(QLatin1StringView("LUT_3D_SIZE"))) {
            // The size is the last field, so "LUT_3D_SIZE 33" gives 33. A header without a number
            // leaves 0, which load() refuses, and a repeated header replaces the earlier size.
            bool ok = false;
            const qint64 value = lastField.toLongLong(&ok, 10);
            size = ok ? value : 0;
            return;
        }
        if (is(QLatin1StringView("LUT_1D_SIZE")))
            throw LUTError::invalid(QStringLiteral("LUT 1D non prise en charge : utilisez une LUT 3D (.cube)."));
        if (is(QLatin1StringView("TITLE")) || is(QLatin1StringView("DOMAIN_MIN")) || is(QLatin1StringView("DOMAIN_MAX"))
            || is(QLatin1StringView("LUT_3D_INPUT_RANGE")))
            return;
        // With fewer than three fields, the later entries of fields may still hold views from an
        // earlier line, so this test must precede the loop.
        if (fieldCount < 3)
            return;
        float entry[4];
        // Nothing is stored until all three numbers are read, so data holds exactly four floats
        // per counted row.
        for (int k = 0; k < 3; ++k) {
            const auto value = colourtext::readDecimal(fields[k]);
            if (!value)
                return;
            entry[k] = float(*value);
        }
        entry[3] = 1.0f;
        constexpr qint64 maxRows = qint64(LUTCube::maxDimension) * LUTCube::maxDimension * LUTCube::maxDimension;
        // Tested before storing: the lattice stops at 256³ = 16,777,216 rows and one more is
        // refused, whatever size was announced.
        if (rows == maxRows)
            throw LUTError::invalid(unreadableMessage(size, rows + 1));
        data.insert(data.end(), entry, entry + 4);
        ++rows;
    }

    // Views into the text passed to line(); they must not be used once load() has changed its
    // buffer.
    QStringView fields[3];
    QStringView lastField;
    int fieldCount = 0;
    qint64 size = 0;
    qint64 rows = 0;
    std::vector<float> data;
};

constexpr qsizetype maxLineLength = 1 << 20;

} // namespace

LUTCube LUTCube::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw LUTError::file(QStringLiteral("Impossible de lire « %1 » : %2").arg(path, file.errorString()));

    // The decoder keeps its state between chunks, so a character split across two reads is joined
    // and not reported as an error.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const auto notUtf8 = [&] {
        return LUTError::file(QStringLiteral("« %1 » n’est pas un texte UTF-8.").arg(path));
    };
    CubeReader reader;
    QString pending;
    bool atEnd = false;
    while (!atEnd) {
        QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw LUTError::file(QStringLiteral("Impossible de lire « %1 » : %2").arg(path, file.errorString()));
            // A final line break flushes the decoder: a multi-byte sequence
            // cut off by the end of the file shows up as an error here.
            chunk = QByteArrayLiteral("\n");
            atEnd = true;
        }
        pending += QString(decoder(chunk));
        if (decoder.hasError())
            throw notUtf8();
        qsizetype start = 0;
        for (qsizetype i = 0; i < pending.size(); ++i) {
            if (isLineBreak(pending[i])) {
                reader.line(QStringView(pending).mid(start, i - start));
                start = i + 1;
            }
        }
        // The unfinished last line stays for the next chunk. Removal waits until the loop is done
        // because line() works on views into pending.
        pending.remove(0, start);
        // No line of a LUT is anywhere near this long; a file that is one
        // endless line is refused instead of being held whole in memory.
        if (pending.size() > maxLineLength)
            throw LUTError::invalid(unreadableMessage(reader.size, reader.rows));
    }

    const qint64 n = reader.size;
    // The bounds on n come before the product, which keeps n³ from overflowing; a size of 33 needs
    // exactly 35,937 rows.
    if (n < 2 || n > maxDimension || n * n * n != reader.rows)
        throw LUTError::invalid(unreadableMessage(reader.size, reader.rows));

    LUTCube cube;
    cube.path = path;
    cube.name = colourtext::fileStem(path);
    cube.dimension = int(n);
    cube.data = QByteArray(reinterpret_cast<const char *>(reader.data.data()),
                           qsizetype(reader.data.size() * sizeof(float)));
    cube.midDetail = 0;
    return cube;
}

QImage LUTCube::apply(const QImage &image) const
{
    const LUTApplier applier(*this, QThread::idealThreadCount());
    return applier.applied(image);
}

// Hashes the same five fields that operator== compares, so equal cubes get equal hashes.
size_t qHash(const LUTCube &cube, size_t seed)
{
    return qHashMulti(seed, cube.path, cube.name, cube.dimension, cube.data, cube.midDetail);
}

} // namespace ravesk
