#pragma once

#include "model/CardOffload.h"
#include "model/Project.h"
#include "model/ShootDay.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace ravesk {

// The day reports in HTML and CSV, and the folder and file names every
// report file of a production follows. Stateless.
namespace ReportBuilder {

// "Rapport_J03_2025-03-14": the day tag, then the day's date.
QString baseName(const ShootDay &day);

// "J" and the day number on at least two digits: J07, J10, J123.
QString dayTag(const ShootDay &day);

// "Rapport_production_2025-03-14", made from `today`.
QString productionBaseName(const QDateTime &today);

// The name of the production's folder inside the reports folder: the
// production's name with every "/" made "-". A name that would not name a
// folder of its own there (empty, "." or "..") is replaced by
// "Production sans nom", and control characters (line breaks, tabs, NUL...)
// become "-", so the folder always lies directly inside the reports folder.
QString folderName(const QString &projectName);

// The station's reports folder joined with folderName(); not created here.
QString folder(const Project &project);

// Creates the folder with its parents; a failure is left to the write that
// follows, which reports it.
void makeFolder(const QString &path);

// Writes `bytes` into place atomically; throws ReportError naming the file.
void writeFile(const QString &path, const QByteArray &bytes);

// The French label of a card's state: "Vérifiée", "À revoir", ...
QString statusLabel(CardStatus status);

// The speed of a card's copy in bytes per second: the average speed its
// backup job measured over the copy engine's exact time, as the jobs screen
// shows it, read from the production's task history; for a card the history
// no longer holds, its bytes over its recorded duration (whole seconds once
// the library has been read back). None when neither is known.
std::optional<double> copySpeed(const Project &project, const CardOffload &card);
// How long the same copy took, in seconds: what its backup job measured,
// read from the history as the speed is; for a card the history no longer
// holds (or a history written before it was kept), its recorded duration.
std::optional<double> copyDuration(const Project &project, const CardOffload &card);

// A figure and its unit as one unbreakable unit ("1,01 Go"): a report's
// column never wraps between them.
QString unbroken(QString text);

// Verified and copied to at least the production's required number of
// destinations: the card may be formatted.
bool isCardReady(const CardOffload &card, const Project &project);

// The HTML page of one day: every card and clip, thumbnails inlined, no
// reference to any other file. Reads the thumbnail files and the clock.
QString html(const Project &project, const ShootDay &day);

// The semicolon-separated table of every clip of the day, header first,
// every cell quoted, each line ended by a line feed.
QString csv(const Project &project, const ShootDay &day);

// The page and the table as their files hold them (the table starts with a
// byte order mark, for spreadsheets).
QByteArray htmlBytes(const Project &project, const ShootDay &day);
QByteArray csvBytes(const Project &project, const ShootDay &day);

// Where a day's file with this extension (".html") goes: the production's
// report folder, under the day's base name.
QString dayFilePath(const Project &project, const ShootDay &day, const QString &extension);

// Write the page or the table into the production's report folder under
// the day's base name and return the file's path; throw ReportError when
// the file cannot be written (an earlier file of that name stays whole).
QString writeHTML(const Project &project, const ShootDay &day);
QString writeCSV(const Project &project, const ShootDay &day);

} // namespace ReportBuilder

} // namespace ravesk
