#pragma once

#include "model/Project.h"
#include "model/ReportOptions.h"
#include "model/ShootDay.h"

#include <QStringList>

namespace ravesk {

// Turns report options into report files: the PDF of the day or of the whole
// production, and the HTML and CSV reports of each day, in the production's
// folder of the station's reports folder. Stateless.
namespace ReportExporter {

// Writes what `options` ask for and returns the full paths written: the PDF
// first (when made), then the HTML files, then the CSV files, days in date
// order (equal dates keep the library's order). For the production scope the
// days are every day of `project`, else `day` alone. Opens the first file
// through the platform's opener when `options.openAfter` is set. Throws
// ReportError at the first failure; files written before it stay.
// Synchronous on the calling thread, which may be a worker: nothing here
// touches an object of the main thread, and the opening is posted to it.
QStringList exportReports(const ReportOptions &options, const Project &project, const ShootDay &day);

// The full paths exportReports() writes for the same arguments, in the same
// order, without touching the disk: what a caller checks before it replaces
// a report written earlier (the day report of an offload has the name the
// wizard's day report has).
QStringList paths(const ReportOptions &options, const Project &project, const ShootDay &day);

} // namespace ReportExporter

} // namespace ravesk
