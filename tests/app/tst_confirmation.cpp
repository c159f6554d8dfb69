#include "GuiTestMain.h"

#include "app/MessageBoxConfirmation.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace ravesk;

Q_DECLARE_METATYPE(std::function<void(QMessageBox *)>)

// The workflow's questions as the user sees them.
class TestConfirmation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
};

namespace {

QMessageBox *openBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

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
    QTest::qWait(20);
    QCOMPARE(answers.size(), 1); // exactly once
}

RAVESK_TEST_GUI_MAIN(TestConfirmation)
#include "tst_confirmation.moc"
