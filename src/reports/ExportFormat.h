#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace ravesk {

// The metadata exports handed to editing and grading software, in the order
// the export sheet lists them. Each is known by its raw value (the
// enumerator's own name), which the view preferences store.
enum class ExportFormat {
    ale,        // Avid Log Exchange
    fcpxml,     // Final Cut Pro XML 1.10
    resolveCSV, // DaVinci Resolve metadata CSV (its file starts with a UTF-8 byte-order mark)
    edl,        // CMX3600 edit decision list with ASC CDL comments
    ccc,        // one ASC ColorCorrectionCollection for every clip
    cdlFiles,   // one ASC ColorDecisionList file per clip
};

QString rawValue(ExportFormat format);

// The format of a raw value, matched exactly; any other text is none.
std::optional<ExportFormat> exportFormat(QStringView raw);

// Every format, in declaration order.
const QList<ExportFormat> &allExportFormats();

} // namespace ravesk
