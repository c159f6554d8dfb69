#pragma once

#include "engine/MHLCheckResult.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ravesk {

class MeterBar;
class Panel;
class VerifyController;

// The disk verification tool ("Vérifier un disque"): the folder to check
// with "Choisir…" and "Vérifier", the progress while the check runs, its
// error, then the counts of identical, different, missing and unlisted files
// with the lists of problem paths. It only shows the controller, through a
// guarded pointer, and passes the user's clicks to it; the check goes on
// when the view is closed.
class VerifyView : public QWidget
{
    Q_OBJECT

public:
    explicit VerifyView(VerifyController &controller, QWidget *parent = nullptr);

    // The lines of a result list: the first 300 paths, then "… et n autres".
    static QStringList listLines(const QStringList &paths);
    static constexpr int listLimit = 300;

    static constexpr int sheetWidth = 760;
    // Tall enough for the result's tiles and the start of its lists.
    static constexpr int minimumSheetHeight = 560;

private:
    void refresh();
    void showResult();

    QPointer<VerifyController> m_controller;
    QLabel *m_path;
    QPushButton *m_choose;
    QPushButton *m_verify;
    QWidget *m_progressBox;
    MeterBar *m_meter;
    QLabel *m_progressLine;
    QLabel *m_error;
    Panel *m_resultPanel;
    QWidget *m_resultContent = nullptr;
    std::optional<MHLCheckResult> m_shownResult;
};

} // namespace ravesk
