#pragma once

#include "model/CDL.h"

#include <QList>
#include <QString>

#include <array>

namespace ravesk {

// One correction of an ASC CDL exchange file: its identifier and its values.
struct CDLCorrection
{
    QString id;
    CDL cdl;

    bool operator==(const CDLCorrection &) const = default;
};

// The ASC CDL XML documents as Ravesk writes them (namespace
// urn:ASC:CDL:v1.01, UTF-8). Only the CDL travels in them; the primaries and
// the LUT of a look do not. Building text cannot fail; writing the files is
// the caller's job.
class CDLFiles
{
public:
    // One value as "%.6f" with a full stop; three values joined by one space.
    static QString fmt(double value);
    static QString fmt(const std::array<double, 3> &values);

    // The ColorCorrection element, indented by two spaces, without a final
    // line feed. This element alone is also the text of a ".cc" file.
    static QString node(const QString &id, const CDL &cdl);

    // A ColorCorrectionCollection document (".ccc"), one element per
    // correction in list order.
    static QString cccDocument(const QList<CDLCorrection> &corrections);

    // A ColorDecisionList document (".cdl") holding one correction.
    static QString cdlDocument(const QString &id, const CDL &cdl);
};

} // namespace ravesk
