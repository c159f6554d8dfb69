/*
 * Converts between export formats and the raw text that names them. exportFormat() compares a text
 * with rawValue() of each entry of allExportFormats(), so a new format must be added to both the
 * switch and the list to be read back.
 */
#include "reports/ExportFormat.h"

namespace ravesk {

QString rawValue(ExportFormat format)
{
    switch (format) {
    case ExportFormat::ale:
        return QStringLiteral("ale");
    case ExportFormat::fcpxml:
        return QStringLiteral("fcpxml");
    case ExportFormat::resolveCSV:
        return QStringLiteral("resolveCSV");
    case ExportFormat::edl:
        return QStringLiteral("edl");
    case ExportFormat::ccc:
        return QStringLiteral("ccc");
    case ExportFormat::cdlFiles:
        return QStringLiteral("cdlFiles");
    }
    return {};
}

std::optional<ExportFormat> exportFormat(QStringView raw)
{
    for (ExportFormat format : allExportFormats()) {
        if (raw == rawValue(format))
            return format;
    }
    return std::nullopt;
}

const QList<ExportFormat> &allExportFormats()
{
    // Built once, on the first call, so the returned reference stays valid.
    static const QList<ExportFormat> formats{ExportFormat::ale, ExportFormat::fcpxml, ExportFormat::resolveCSV,
                                             ExportFormat::edl, ExportFormat::ccc, ExportFormat::cdlFiles};
    return formats;
}

} // namespace ravesk
