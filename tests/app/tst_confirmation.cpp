/*
 * Drives a yes/no question box the way a user would and checks the single answer it gives back,
 * then checks how wide the box lays out a long explanation. ask() returns before the answer
 * exists, so each test polls for the box with openBox(), acts on it and waits until it is gone.
 * That last wait matters: openBox() takes any visible message box, so one left open by an earlier
 * test would be picked up by the next.
 */
#include "GuiTestMain.h"

#include "ui/Alert.h"
#include "app/MessageBoxConfirmation.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace ravesk;

// Qt Test stores table values through the meta-type system, so the function type must be declared
// here, at global scope, before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(std::function<void(QMessageBox *)>)

// The workflow's questions as the user sees them.
class TestConfirmation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with answers() by name and runs that test once for each row.
    void answers_data();
    void answers();
    void longTextWrapsIntoFewLines();
};

namespace {

// Hidden boxes are skipped, because a closed box can remain among the top-level widgets until it
// is deleted. Null means no box is showing, which callers poll for in both directions.
QMessageBox *openBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Matches the exact label. The rows click the result directly, so their labels must equal those
// set in answers().
QAbstractButton *button(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

void TestConfirmation::answers_data()
{
    QTest::addColumn<std::function<void(QMessageBox *)>>("act");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accept button") << std::function<void(QMessageBox *)>([](QMessageBox *box) {
        button(box, QStringLiteral("Retirer"))->click();
    }) << true;
    QTest::newRow("cancel button") << std::function<void(QMessageBox *)>([](QMessageBox *box) {
        button(box, QStringLiteral("Annuler"))->click();
    }) << false;
    QTest::newRow("Return takes the default") << std::function<void(QMessageBox *)>([](QMessageBox *box) {
        QTest::keyClick(box, Qt::Key_Return);
    }) << true;
    QTest::newRow("Escape") << std::function<void(QMessageBox *)>([](QMessageBox *box) {
        QTest::keyClick(box, Qt::Key_Escape);
    }) << false;
    // Closing the window presses neither button, yet it must still count as a refusal.
    QTest::newRow("closed") << std::function<void(QMessageBox *)>([](QMessageBox *box) { box->close(); }) << false;
}

void TestConfirmation::answers()
{
    QFETCH(std::function<void(QMessageBox *)>, act);
    QFETCH(bool, accepted);

    MessageBoxConfirmation confirmation;
    Confirmation::Question q;
    q.title = QStringLiteral("Retirer les tâches terminées ?");
    q.text = QStringLiteral("2 tâche(s) retirée(s) de la liste.");
    q.acceptLabel = QStringLiteral("Retirer");
    q.cancelLabel = QStringLiteral("Annuler");
    QList<bool> answers;
    confirmation.ask(q, [&](bool a) { answers.append(a); });

    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = openBox()));
    QCOMPARE(box->text(), q.title);
    QCOMPARE(box->informativeText(), q.text);
    QCOMPARE(box->defaultButton()->text(), q.acceptLabel);
    QVERIFY(answers.isEmpty()); // nothing before the user answers
    act(box);
    QTRY_COMPARE(answers, QList<bool>{accepted});
    QTRY_VERIFY(!openBox());
    // A second, late call would arrive after the box has gone, so the event loop runs a little
    // longer before the count.
    QTest::qWait(20);
    QCOMPARE(answers.size(), 1); // exactly once
}

void TestConfirmation::longTextWrapsIntoFewLines()
{
    // The rule: a sentence keeps its own width, a long text is capped.
    const QFontMetrics fm(QApplication::font());
    const QString sentence = QStringLiteral("2 tâche(s) retirée(s) de la liste.");
    QCOMPARE(Alert::textWidth({QStringLiteral("Retirer ?"), sentence}, fm), fm.horizontalAdvance(sentence) + 2);
    QString longText;
    for (int i = 0; i < 6; ++i)
        longText += QStringLiteral("La production « Le Dernier Voyage » et ses cartes quittent la bibliothèque. ");
    QCOMPARE(Alert::textWidth({QStringLiteral("Supprimer ?"), longText}, fm), Alert::maxTextWidth);

    // The box: the explanation as wide as the rule says, so it wraps into
    // the few lines its length needs, not one line per couple of words.
    MessageBoxConfirmation confirmation;
    Confirmation::Question q;
    q.title = QStringLiteral("Supprimer ?");
    q.text = longText.trimmed();
    q.acceptLabel = QStringLiteral("Supprimer");
    q.cancelLabel = QStringLiteral("Annuler");
    confirmation.ask(q, [](bool) {});
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = openBox()));
    QVERIFY(QTest::qWaitForWindowExposed(box));
    auto *info = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(info);
    QVERIFY2(info->width() >= Alert::maxTextWidth, qPrintable(QString::number(info->width())));
    const int lines = info->height() / info->fontMetrics().lineSpacing();
    // Integer division plus one rounds up: a text 2.5 times the cap gives 2 + 1 = 3. One more line
    // is allowed below, since wrapping at words leaves line ends unfilled.
    const int needed = fm.horizontalAdvance(q.text) / Alert::maxTextWidth + 1;
    QVERIFY2(lines <= needed + 1, qPrintable(QStringLiteral("%1 lines for %2").arg(lines).arg(needed)));
    box->close();
    QTRY_VERIFY(!openBox());
}

RAVESK_TEST_GUI_MAIN(TestConfirmation)
#include "tst_confirmation.moc"
