/*
 * Shows a disk check from the choice of a folder to its result, and turns clicks into calls on
 * VerifyController. The constructor builds the fixed widgets, connects changed() to refresh() and
 * calls it a first time, so a view opened in the middle of a check shows its state at once.
 * refresh() copies the folder, progress and error into those widgets, then showResult() builds the
 * tiles and lists. A copy of the result last drawn tells it whether they must be built again.
 */
#include "screens/settings/VerifyView.h"

#include "ui/Fonts.h"
#include "ui/Indicators.h"
#include "ui/Panels.h"
#include "ui/SectionLabel.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "screens/settings/VerifyController.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ravesk {

namespace {

void paint(QLabel *label, const QColor &color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
}

// A one-line label that cuts its text with "…" where the text does not fit:
// at its head for a path, in its middle for the progress line.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(Qt::TextElideMode mode, QWidget *parent = nullptr) : QLabel(parent), m_mode(mode)
    {
        // Keeps the text's width out of the layout: otherwise a long path would ask for its full
        // width instead of being cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString &text)
    {
        m_full = text;
        setToolTip(text);
        setAccessibleName(text);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // Cuts from m_full, not from the shown text, so a label made wider gets its characters back.
    // It runs on a new text or a new size; a font set alone does not call it, so the fonts are set
    // before the first refresh().
    void fit() { QLabel::setText(fontMetrics().elidedText(m_full, m_mode, std::max(0, width()))); }

    Qt::TextElideMode m_mode;
    QString m_full;
};

QLabel *monoLine(const QString &text, qreal px, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Fonts::mono(px));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    paint(label, color);
    return label;
}

// One result list: its title, the first 300 paths selectable in monospace,
// then how many more there are.
QWidget *resultList(const QString &title, const QStringList &paths, const QColor &color)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new SectionLabel(title, box));
    const QStringList lines = VerifyView::listLines(paths);
    for (int i = 0; i < lines.size(); ++i) {
        // Both tests are needed: with 300 paths or fewer the last line is a path and must keep its
        // font, colour and selection.
        const bool more = paths.size() > VerifyView::listLimit && i == lines.size() - 1;
        QLabel *line = more ? new QLabel(lines.at(i), box) : monoLine(lines.at(i), 9, color, box);
        if (more) {
            line->setFont(Fonts::text(9));
            paint(line, VN::text3);
        }
        column->addWidget(line);
    }
    return box;
}

} // namespace

QStringList VerifyView::listLines(const QStringList &paths)
{
    // mid() returns the whole list when it is shorter. 305 paths give 301 lines, the last being "…
    // et 5 autres"; exactly 300 give no extra line.
    QStringList lines = paths.mid(0, listLimit);
    if (paths.size() > listLimit)
        lines.append(QStringLiteral("… et %1 autres").arg(paths.size() - listLimit));
    return lines;
}

VerifyView::VerifyView(VerifyController &controller, QWidget *parent) : QWidget(parent), m_controller(&controller)
{
    setAccessibleName(QStringLiteral("Vérifier un disque"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes to its controls; it follows
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the sheet's width: long paths and texts wrap or
    // are cut short, never scrolled sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *page = new QWidget;
    QPalette bg = page->palette();
    bg.setColor(QPalette::Window, VN::bg);
    page->setPalette(bg);
    page->setAutoFillBackground(true);
    scroll->setWidget(page);
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(19, 19, 19, 19);
    stack->setSpacing(15);

    auto *header = new DetailHeader(
        QStringLiteral("Vérifier un disque"),
        QStringLiteral("Relit tous les fichiers listés dans les ASC MHL d'un dossier et compare les empreintes — en "
                       "fin de journée, avant une navette, au retour du labo."),
        nullptr, page);
    // The wrapped text gets a minimum width of 760 - 2 × 19 - 40 - 16 = 666 pixels. The 19 repeats
    // the page's side margins set above and has to change with them.
    header->subtitleLabel()->setWordWrap(true);
    // Less the room of the scroll bar that a screen too short for the
    // sheet brings: the header is never cut at its right.
    header->subtitleLabel()->setMinimumWidth(sheetWidth - 2 * 19 - 40 - 16);
    stack->addWidget(header);

    auto *folderPanel = new Panel(QStringLiteral("Dossier"), page);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *path = new ElidedLabel(Qt::ElideLeft, folderPanel);
    path->setFont(Fonts::mono(11));
    // Kept as a plain QLabel because the class is local to this source. refresh() casts it back
    // with static_cast, so m_path and m_progressLine must point to an ElidedLabel and nothing
    // else.
    m_path = path;
    row->addWidget(m_path, 1);
    m_choose = VNButtonStyle{.tint = VN::select}.button(QStringLiteral("Choisir…"), folderPanel);
    m_verify = VNButtonStyle{.prominent = true, .tint = VN::select}.button(QStringLiteral("Vérifier"), folderPanel);
    row->addWidget(m_choose);
    row->addWidget(m_verify);
    folderPanel->contentLayout()->addLayout(row);

    m_progressBox = new QWidget(folderPanel);
    auto *progress = new QVBoxLayout(m_progressBox);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    m_meter = new MeterBar(0, VN::violet, 6, m_progressBox);
    progress->addWidget(m_meter);
    auto *line = new ElidedLabel(Qt::ElideMiddle, m_progressBox);
    line->setFont(Fonts::mono(9));
    paint(line, VN::text3);
    m_progressLine = line;
    progress->addWidget(m_progressLine);
    folderPanel->contentLayout()->addWidget(m_progressBox);

    m_error = new QLabel(folderPanel);
    m_error->setFont(Fonts::text(11));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    paint(m_error, VN::red);
    folderPanel->contentLayout()->addWidget(m_error);
    stack->addWidget(folderPanel);

    m_resultPanel = new Panel(QStringLiteral("Résultat"), page);
    stack->addWidget(m_resultPanel);
    stack->addStretch(1);

    // m_controller becomes null if the controller is destroyed first; a click then does nothing.
    connect(m_choose, &QPushButton::clicked, this, [this] {
        if (m_controller)
            m_controller->choose();
    });
    connect(m_verify, &QPushButton::clicked, this, [this] {
        if (m_controller)
            m_controller->start();
    });
    connect(&controller, &VerifyController::changed, this, &VerifyView::refresh);
    setMinimumHeight(minimumSheetHeight);
    // Comes last because refresh() uses the widgets made above.
    refresh();
}

void VerifyView::refresh()
{
    VerifyController *c = m_controller;
    if (!c)
        return;
    auto *path = static_cast<ElidedLabel *>(m_path);
    if (c->root()) {
        path->setFullText(QDir::toNativeSeparators(*c->root()));
        paint(m_path, VN::text);
    } else {
        path->setFullText(QStringLiteral("Choisissez le dossier qui contient « ascmhl »."));
        paint(m_path, VN::text3);
    }
    // Choosing is held back here, in the view: setRoot() does not look at running(). start() does
    // its own tests, so the state of "Vérifier" shows what the controller would accept.
    m_choose->setEnabled(!c->running());
    m_verify->setEnabled(c->root().has_value() && !c->running());

    m_progressBox->setVisible(c->running());
    if (c->running()) {
        m_meter->setValue(c->fraction());
        // With 3 done of 12, the bar gets 0.25 and the line starts with "3/12". The path is filled
        // in last, so a "%1" in a file name is not taken for a placeholder.
        static_cast<ElidedLabel *>(m_progressLine)
            ->setFullText(QStringLiteral("%1/%2 — %3").arg(c->done()).arg(c->total()).arg(c->current()));
    }
    // An error and a result do not show together: start() and setRoot() clear both, and finish()
    // sets one at most. A cancelled check sets neither.
    m_error->setVisible(c->error().has_value());
    m_error->setText(c->error().value_or(QString()));
    showResult();
}

void VerifyView::showResult()
{
    const std::optional<MHLCheckResult> &result = m_controller->result();
    m_resultPanel->setVisible(result.has_value());
    if (!result) {
        // The old lists stay in the hidden panel. Forgetting their result makes the next one build
        // its own, even if it is equal.
        m_shownResult.reset();
        return;
    }
    if (m_resultContent && m_shownResult == result)
        return; // the lists of a result are built once
    m_shownResult = result;

    const MHLCheckResult &r = *result;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const bool clean = r.clean();
    // After the first tile, red marks what journalIsError() counts as an error and orange what it
    // does not. Four tiles are there even at zero and two are optional, so there are four to six.
    QList<StatBox *> boxes{
        new StatBox(QStringLiteral("%1/%2").arg(r.ok).arg(r.total), VerifyController::verdictCaption(r),
                    clean ? VN::green : VN::orange, content),
        new StatBox(QString::number(r.mismatched.size()), QStringLiteral("Différents"),
                    r.mismatched.isEmpty() ? VN::text : VN::red, content),
        new StatBox(QString::number(r.missing.size()), QStringLiteral("Manquants"),
                    r.missing.isEmpty() ? VN::text : VN::red, content)};
    if (!r.unreadable.isEmpty())
        boxes.append(new StatBox(QString::number(r.unreadable.size()), QStringLiteral("Illisibles"), VN::red, content));
    if (!r.unverifiable.isEmpty())
        boxes.append(new StatBox(QString::number(r.unverifiable.size()), QStringLiteral("Non vérifiables"), VN::orange,
                                 content));
    boxes.append(new StatBox(QString::number(r.extra.size()), QStringLiteral("Hors MHL"),
                             r.extra.isEmpty() ? VN::text : VN::orange, content));
    // Four tiles to a row: the sheet holds no more side by side.
    for (qsizetype first = 0; first < boxes.size(); first += 4) {
        auto *tiles = new QHBoxLayout;
        tiles->setSpacing(12);
        tiles->addStretch(1);
        // Six tiles make two rows, 0 to 3 then 4 and 5, where the bound is min(8, 6) = 6. The
        // stretches on both sides centre the shorter row.
        for (qsizetype i = first; i < std::min<qsizetype>(first + 4, boxes.size()); ++i)
            tiles->addWidget(boxes.at(i));
        tiles->addStretch(1);
        column->addLayout(tiles);
    }

    // For 2 generations, "md5" and 3 ignored files: "2 génération(s) MHL · md5 · 3 fichier(s)
    // ignoré(s) selon les motifs du poste". A part left out takes its separator with it.
    QString summary = QStringLiteral("%1 génération(s) MHL").arg(r.generations);
    if (!r.algorithmUsed.isEmpty())
        summary += QStringLiteral(" · ") + r.algorithmUsed;
    if (r.ignored > 0)
        summary += QStringLiteral(" · %1 fichier(s) ignoré(s) selon les motifs du poste").arg(r.ignored);
    auto *line = new QLabel(summary, content);
    line->setFont(Fonts::text(10));
    paint(line, VN::text3);
    column->addWidget(line);
    // An empty list gets no title either, so a check with nothing to report ends at the summary.
    // Faulty manifests come first because they limit what the counts above can prove.
    if (!r.errors.isEmpty())
        column->addWidget(resultList(QStringLiteral("Manifestes en défaut"), r.errors, VN::red));
    if (!r.mismatched.isEmpty())
        column->addWidget(resultList(QStringLiteral("Différents"), r.mismatched, VN::red));
    if (!r.unreadable.isEmpty())
        column->addWidget(resultList(QStringLiteral("Illisibles"), r.unreadable, VN::red));
    if (!r.missing.isEmpty())
        column->addWidget(resultList(QStringLiteral("Manquants"), r.missing, VN::red));
    if (!r.unverifiable.isEmpty()) {
        // Key and value are joined into one text, so these pairs go through the same limit of 300
        // as the plain lists.
        QStringList why;
        for (auto u = r.unverifiable.cbegin(); u != r.unverifiable.cend(); ++u)
            why.append(u.key() + QStringLiteral(" — ") + u.value());
        column->addWidget(resultList(QStringLiteral("Non vérifiables"), why, VN::orange));
    }
    if (!r.extra.isEmpty())
        column->addWidget(resultList(QStringLiteral("Présents mais absents des MHL"), r.extra, VN::orange));
    m_resultPanel->setContent(content);
    // Tested for null above and never dereferenced, so nothing here depends on what becomes of the
    // content it replaces.
    m_resultContent = content;
}

} // namespace ravesk
