#include "FakeStation.h"
#include "FixtureLibrary.h"
#include "GuiTestMain.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "app/ShellWindows.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"
#include "screens/InstallScreens.h"
#include "screens/grading/GradeControls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// A control a person acts on: what a screen reader must be able to name.
bool interactive(const QWidget *w)
{
    // Scroll bars are named by their role and their view, a table's header by
    // the table's header cells.
    if (qobject_cast<const QScrollBar *>(w) || qobject_cast<const QHeaderView *>(w))
        return false;
    if (qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w)
        || qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w)
        || qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSlider *>(w)
        || qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QAbstractItemView *>(w)
        || qobject_cast<const QTabBar *>(w) || dynamic_cast<const ValueControl *>(w))
        return true;
    // Scroll areas take the focus to scroll; they hold controls, they are none.
    if (w->focusPolicy() & Qt::TabFocus)
        return !(w->metaObject() == &QScrollArea::staticMetaObject);
    return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
}

// Parts of a composite control that speaks for them.
bool insideComposite(const QWidget *w)
{
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QComboBox *>(p) || qobject_cast<const QAbstractSpinBox *>(p))
            return true;
    return false;
}

QString describe(const QWidget *w)
{
    QStringList chain;
    for (const QWidget *p = w; p && chain.size() < 5; p = p->parentWidget()) {
        QString part = QString::fromLatin1(p->metaObject()->className());
        if (!p->accessibleName().isEmpty())
            part += QStringLiteral("«%1»").arg(p->accessibleName());
        chain.append(part);
    }
    QString text = chain.join(QStringLiteral(" < "));
    if (!w->toolTip().isEmpty())
        text += QStringLiteral(" (bulle «%1»)").arg(w->toolTip());
    return text;
}

} // namespace

// Every control of every page, sheet and window of the application, as a
// screen reader finds it: each one a person can act on has a name.
class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void everyControlOfEveryPlaceHasAName();

private:
    // The controls without a name under the visible windows, described.
    QStringList unnamed(const QString &place);

    FakeStation m_station;
    RefusingConfirmation m_confirmation;
    std::unique_ptr<test::PrivatePreferences> m_prefs;
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<MainWindow> m_window;
    QSet<const QWidget *> m_seen;
};

void TestAccessibility::initTestCase()
{
    RaveskApp::prepareApplication();
    installScreens();
}

void TestAccessibility::init()
{
    QDir(AppPaths::support()).removeRecursively();
    m_prefs = std::make_unique<test::PrivatePreferences>();
    m_env = std::make_unique<AppEnvironment>(m_station.services(&m_confirmation));
    m_env->store().setLibrary(fixtureLibrary());
    m_window = std::make_unique<MainWindow>(*m_env);
    m_window->resize(1440, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_env->nav().setProjectShown(false);
    QTRY_VERIFY(!m_window->root()->openSheet());
}

void TestAccessibility::cleanup()
{
    m_window.reset();
    m_env.reset();
    m_prefs.reset();
}

QStringList TestAccessibility::unnamed(const QString &place)
{
    QStringList found;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (!window->isVisible())
            continue;
        QWidgetList all = window->findChildren<QWidget *>();
        all.prepend(window);
        for (QWidget *w : std::as_const(all)) {
            if (!w->isVisible() || !interactive(w) || insideComposite(w) || m_seen.contains(w))
                continue;
            m_seen.insert(w);
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
                found.append(place + QStringLiteral(": ") + describe(w));
            else if (a->role() == QAccessible::Client && w->testAttribute(Qt::WA_SetCursor)
                     && w->cursor().shape() == Qt::PointingHandCursor)
                found.append(place + QStringLiteral(", sans rôle: ") + describe(w));
        }
    }
    return found;
}

void TestAccessibility::everyControlOfEveryPlaceHasAName()
{
    Navigation &nav = m_env->nav();
    QStringList missing;
    const auto settle = [] { QTest::qWait(150); };

    for (Layout layout : allCases<Layout>()) {
        nav.setMainView(MainView::library);
        nav.setLayout(layout);
        settle();
        missing += unnamed(QStringLiteral("page %1").arg(rawValue(layout)));
    }
    nav.setLayout(Layout::files);
    nav.setMainView(MainView::jobs);
    settle();
    missing += unnamed(QStringLiteral("tâches"));
    nav.setMainView(MainView::library);

    const struct
    {
        const char *name;
        void (Navigation::*show)(bool);
    } sheets[] = {
        {"offload", &Navigation::setOffloadShown},     {"report", &Navigation::setReportShown},
        {"schedule", &Navigation::setScheduleShown},   {"project", &Navigation::setProjectShown},
        {"export", &Navigation::setExportShown},       {"verify", &Navigation::setVerifyShown},
        {"journal", &Navigation::setJournalShown},     {"quickEntry", &Navigation::setQuickEntryShown},
        {"palette", &Navigation::setPaletteShown},
    };
    for (const auto &sheet : sheets) {
        (nav.*sheet.show)(true);
        if (sheet.show != &Navigation::setPaletteShown)
            QTRY_VERIFY2(m_window->root()->openSheet(), sheet.name);
        settle();
        missing += unnamed(QStringLiteral("feuille %1").arg(QLatin1String(sheet.name)));
        (nav.*sheet.show)(false);
        QTRY_VERIFY(!m_window->root()->openSheet());
    }

    QWidget *settings = m_window->windows().openSettings();
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    missing += unnamed(QStringLiteral("réglages"));
    settings->close();
    QWidget *viewer = m_window->windows().openViewer();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    missing += unnamed(QStringLiteral("visionneuse"));
    viewer->close();

    missing.removeDuplicates();
    if (!missing.isEmpty())
        QFAIL(qPrintable(QStringLiteral("Contrôles sans nom :\n") + missing.join(QLatin1Char('\n'))));
}

RAVESK_TEST_GUI_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
