#pragma once

#include "media/CDLFiles.h"
#include "model/CDL.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace ravesk {

// Reads the corrections of ASC CDL, CC and CCC files, leniently: element
// names are compared exactly as written (no namespace processing, so a
// prefixed "cdl:ColorCorrection" is not one), unreadable numbers are dropped,
// a list of the wrong length leaves the value as it was, and malformed XML
// ends the reading with the corrections completed before the fault. Never
// reports an error.
class CDLParser
{
public:
    // Parses one document and appends its corrections to `items`.
    void parse(const QByteArray &xml);

    // The corrections of one document, in document order.
    static QList<CDLCorrection> read(const QByteArray &xml);

    QList<CDLCorrection> items;  // corrections found so far, in document order
    std::optional<CDL> current;  // the correction being read
    QString currentID;           // its identifier
    QString text;                // character data since the last element start or end

private:
    void startElement(QStringView name, const std::optional<QString> &id);
    void endElement(QStringView name);
};

} // namespace ravesk
