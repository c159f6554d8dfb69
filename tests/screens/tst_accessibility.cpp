#include "AccessibleTree.h"
#include "CardTree.h"
#include "FixtureLibrary.h"
#include "GuiTestMain.h"
#include "KeyboardWalk.h"
#include "WholeApp.h"

#include "app/ActivityPill.h"
#include "app/CommandPaletteView.h"
#include "app/CentreArea.h"
#include "app/StatusBar.h"
#include "app/AppEnvironment.h"
#include "app/MainToolbar.h"
#include "app/MainWindow.h"
#include "app/PickPanel.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "app/ShellWindows.h"
#include "ui/VNCheckBox.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"
#include "platform/Preferences.h"
#include "screens/InstallScreens.h"
#include "screens/grading/ClipStripView.h"
#include "screens/grading/ColorPanel.h"
#include "screens/grading/ColorPanelModel.h"
#include "screens/grading/GradeControls.h"
#include "screens/grading/GradeStrip.h"
#include "screens/grading/GradingDeck.h"
#include "screens/grading/GradingDeckModel.h"
#include "screens/grading/PlayerArea.h"
#include "screens/grading/PlayerTransport.h"
#include "media/PlayerModel.h"
#include "ui/Indicators.h"
#include "screens/jobs/JobsScreen.h"
#include "screens/jobs/RunDetail.h"
#include "screens/jobs/JobsScreenModel.h"
#include "screens/library/BrowserPrefs.h"
#include "screens/library/CollectionBrowser.h"
#include "screens/library/InspectorTabs.h"
#include "screens/library/ClipListModel.h"
#include "screens/library/LibraryOutline.h"
#include "screens/library/ListBrowser.h"
#include "screens/offload/OffloadParts.h"
#include "screens/offload/OffloadViews.h"
#include "screens/settings/FormKit.h"
#include "screens/settings/ProjectSheet.h"
#include "screens/settings/SettingsPanes.h"
#include "platform/FakeVolumeBackend.h"
#include "workflow/StationModel.h"
#include "ui/KV.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSet>
#include <QSlider>
#include <QTabBar>
#include <QTableView>
#include <QTreeView>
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

// Whether a screen reader hears `field`, the name given to a control, with
// it: as its name, its description or the text of a label of it. A picker's
// name is its current choice where the bridge to the screen reader is
// AT-SPI, so the field it sets must come from elsewhere.
bool heardField(QAccessibleInterface *a, const QString &field)
{
    if (field.isEmpty())
        return true;
    QString heard = a->text(QAccessible::Name) + u'\n' + a->text(QAccessible::Description);
    for (const auto &label : a->relations(QAccessible::Label))
        heard += u'\n' + label.first->text(QAccessible::Name);
    return heard.contains(field);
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

struct Sheet
{
    const char *name;
    void (Navigation::*show)(bool);
};
const Sheet sheets[] = {
    {"offload", &Navigation::setOffloadShown},     {"report", &Navigation::setReportShown},
    {"schedule", &Navigation::setScheduleShown},   {"project", &Navigation::setProjectShown},
    {"export", &Navigation::setExportShown},       {"verify", &Navigation::setVerifyShown},
    {"journal", &Navigation::setJournalShown},     {"quickEntry", &Navigation::setQuickEntryShown},
    {"palette", &Navigation::setPaletteShown},
};

// How far apart two colours are: their largest difference on one channel.
int contrast(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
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
    void everyCheckBoxOfEverySheetDrawsItsBox();
    void finishedRunVerdictIsFoundByName();
    void tabsAndTogglesDoWhatAClickDoes_data();
    void tabsAndTogglesDoWhatAClickDoes();
    void inspectorValuesAreReadUnderTheirField();
    void shortenedTextsAreHeardWhole();
    void keyboardReachesEveryControl_data();
    void keyboardReachesEveryControl();
    void starsAndLabelsDoWhatAClickDoes_data();
    void starsAndLabelsDoWhatAClickDoes();
    void paneListSwitchesThePane();
    void togglesSayTheirState_data();
    void togglesSayTheirState();
    void gridMovesTheSelectionAndNamesItsTiles();
    void thumbnailSlidersAgree();
    void controlsSayWhatTheySet_data();
    void controlsSayWhatTheySet();
    void whatAScreenReaderHears_data();
    void whatAScreenReaderHears();
    void areasAreHeardByTheirName_data();
    void areasAreHeardByTheirName();

private:
    // The texts shown shortened under the visible windows that a screen
    // reader does not hear whole (in the name or the description of the
    // control or text that shows them), described. A label that knows its
    // whole text is judged by it; any other label or button that shows a
    // cut piece of one of `wholeTexts` must be heard with all of it.
    // `cut` gets the whole texts of those heard whole.
    QStringList notHeardWhole(const QString &place, const QStringList &wholeTexts, QStringList &cut);
    // The controls without a name under the visible windows, described.
    QStringList unnamed(const QString &place);
    // Opens each sheet in turn, then the settings window, and hands `look`
    // the place's name while it shows.
    void eachSheet(const std::function<void(const QString &place)> &look);
    // The check boxes under the visible windows that are not the design
    // system's, or whose box does not stand out from what is behind it.
    QStringList faintCheckBoxes(const QString &place);
    // A card of `files` files in `card` copied to the disk RAID in `disk`,
    // one copy required, with the jobs page shown: the run, once ended
    // (none if it did not start).
    WorkflowRun *copiedToOneDisk(test::CardTree &card, test::CardTree &disk, int files);

    WholeApp m_app;
    RefusingConfirmation m_confirmation;
    QSet<const QWidget *> m_seen;
};

void TestAccessibility::initTestCase()
{
    RaveskApp::prepareApplication();
    installScreens();
}

void TestAccessibility::init()
{
    m_app.begin();
    m_seen.clear();
    m_app.build(&m_confirmation);
    m_app.env->store().setLibrary(fixtureLibrary());
    QVERIFY(m_app.show());
    m_app.env->nav().setProjectShown(false);
    QTRY_VERIFY(!m_app.window->root()->openSheet());
}

void TestAccessibility::cleanup()
{
    m_app.end();
}

void TestAccessibility::tabsAndTogglesDoWhatAClickDoes_data()
{
    // Where the control is, its role and name, the action a screen reader
    // runs, and what must show afterwards (from the first clip selected, the
    // files page, the inspector and the sidebar shown, in list mode).
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("shows");
    const int tab = QAccessible::PageTab;
    const int toggle = QAccessible::Button;
    const QString press = QAccessibleActionInterface::pressAction();
    const QString flip = QAccessibleActionInterface::toggleAction();
    QTest::newRow("inspector toggle, toggled") << "toolbar" << toggle << "Inspecteur (Ctrl+Alt+I)" << flip << "no inspector";
    QTest::newRow("inspector toggle, pressed") << "toolbar" << toggle << "Inspecteur (Ctrl+Alt+I)" << press << "no inspector";
    QTest::newRow("sidebar toggle") << "toolbar" << toggle << "Barre latérale (Ctrl+Alt+S)" << flip << "no sidebar";
    QTest::newRow("grid switch") << "sub-bar" << tab << "Vignettes" << press << "grid";
    QTest::newRow("grading page tab") << "toolbar" << tab << "Étalonnage" << press << "page color";
    QTest::newRow("control page tab") << "toolbar" << tab << "Contrôle" << press << "page qc";
    QTest::newRow("jobs page tab") << "toolbar" << tab << "Tâches" << press << "jobs";
    QTest::newRow("inspector's looks tab") << "inspector" << tab << "Looks" << press << "inspector looks";
    QTest::newRow("inspector's user tab") << "inspector" << tab << "Utilisateur" << press << "inspector user";
    QTest::newRow("sidebar's jobs switch") << "sidebar" << tab << "Tâches" << press << "jobs";
}

// A screen reader's actions on the tabs and toggles of the main window do
// what a click does: the page, the column or the mode changes on screen,
// and the control's state says so; a tab never offers a toggle of its own.
void TestAccessibility::tabsAndTogglesDoWhatAClickDoes()
{
    QFETCH(QString, place);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, action);
    QFETCH(QString, shows);
    Navigation &nav = m_app.env->nav();
    const QList<ClipRef> clips = m_app.env->store().clipRefs(nav.scope());
    nav.setSelectedClipIDs(IdSet{clips.first().clip.id});
    nav.setLayout(Layout::files);
    nav.setLeftShown(true);
    nav.setRightShown(true);
    m_app.prefs->prefs.setValue(QStringLiteral("browserMode"), QStringLiteral("list"));
    QCoreApplication::processEvents();

    QWidget *root = nullptr;
    if (place == QLatin1String("toolbar"))
        root = m_app.window->findChild<QWidget *>(QStringLiteral("mainToolbar"));
    else if (place == QLatin1String("sub-bar"))
        root = m_app.window->findChild<QWidget *>(QStringLiteral("modeSwitch"));
    else if (place == QLatin1String("inspector"))
        root = m_app.window->root()->rightColumn();
    else if (place == QLatin1String("sidebar"))
        root = m_app.window->root()->leftColumn();
    QVERIFY(root);
    QAccessibleInterface *control = findAccessible(QAccessible::queryAccessibleInterface(root),
                                                   QAccessible::Role(role), name);
    QVERIFY2(control, qPrintable(name));
    QVERIFY(control->actionInterface());
    const QStringList actions = control->actionInterface()->actionNames();
    if (role == QAccessible::PageTab) {
        QCOMPARE(actions, QStringList{QAccessibleActionInterface::pressAction()});
        QVERIFY(!control->state().selected);
        QVERIFY(!control->state().checkable);
    } else {
        QVERIFY(actions.contains(action));
        QVERIFY(control->state().checkable && control->state().checked);
    }

    const QImage before = m_app.window->grab().toImage();
    control->actionInterface()->doAction(action);
    QCoreApplication::processEvents();

    RootView *view = m_app.window->root();
    if (shows == QLatin1String("no inspector")) {
        QVERIFY(!nav.rightShown());
        QVERIFY(!view->rightColumn()->isVisible());
    } else if (shows == QLatin1String("no sidebar")) {
        QVERIFY(!nav.leftShown());
        QVERIFY(!view->leftColumn()->isVisible());
    } else if (shows == QLatin1String("grid")) {
        QTRY_VERIFY(view->findChild<ClipGrid *>() && view->findChild<ClipGrid *>()->isVisible());
        QVERIFY(!view->findChild<ListBrowser *>()->isVisible());
    } else if (shows.startsWith(QLatin1String("page "))) {
        QCOMPARE(nav.layout(), shows.endsWith(QLatin1String("color")) ? Layout::color : Layout::qc);
        QTRY_VERIFY(view->findChild<PlayerArea *>() && view->findChild<PlayerArea *>()->isVisible());
    } else if (shows == QLatin1String("jobs")) {
        QCOMPARE(nav.mainView(), MainView::jobs);
        QTRY_VERIFY(view->findChild<JobsScreen *>() && view->findChild<JobsScreen *>()->isVisible());
    } else if (shows == QLatin1String("inspector looks")) {
        QCOMPARE(nav.inspectorTab(), InspectorTab::looks);
        QTRY_VERIFY(view->findChild<LooksTab *>() && view->findChild<LooksTab *>()->isVisible());
    } else if (shows == QLatin1String("inspector user")) {
        QCOMPARE(nav.inspectorTab(), InspectorTab::user);
        QTRY_VERIFY(view->findChild<UserTab *>() && view->findChild<UserTab *>()->isVisible());
    }
    // What is drawn changed, and the control says what it shows now.
    QVERIFY(m_app.window->grab().toImage() != before);
    if (role == QAccessible::PageTab && shows != QLatin1String("jobs")) {
        QAccessibleInterface *after = findAccessible(QAccessible::queryAccessibleInterface(root), QAccessible::PageTab, name);
        QVERIFY(after && after->state().selected);
        // The one selected tab of its row.
        QAccessibleInterface *row = after->parent();
        int selected = 0;
        for (int i = 0; row && i < row->childCount(); ++i)
            selected += row->child(i)->role() == QAccessible::PageTab && row->child(i)->state().selected;
        QCOMPARE(selected, 1);
        QCOMPARE(row->role(), QAccessible::PageTabList);
        // The row says what its tabs choose.
        QVERIFY2(!row->text(QAccessible::Name).isEmpty(), qPrintable(name));
    } else if (role == QAccessible::Button) {
        QVERIFY(!control->state().checked);
    }
}

// The inspector's values: a screen reader hears the field's name and the
// value itself, whole even where the label shortens it.
void TestAccessibility::inspectorValuesAreReadUnderTheirField()
{
    Navigation &nav = m_app.env->nav();
    const QList<ClipRef> clips = m_app.env->store().clipRefs(nav.scope());
    const Clip clip = clips.first().clip;
    nav.setSelectedClipIDs(IdSet{clip.id});
    nav.setRightShown(true);
    nav.setInspectorTab(InspectorTab::info);
    QCoreApplication::processEvents();
    QVERIFY(clip.codec && !clip.codec->isEmpty());
    QAccessibleInterface *inspector = QAccessible::queryAccessibleInterface(m_app.window->root()->rightColumn());
    QAccessibleInterface *codec = findAccessible(inspector, QAccessible::StaticText, QStringLiteral("Codec"));
    QTRY_VERIFY(codec = findAccessible(inspector, QAccessible::StaticText, QStringLiteral("Codec")));
    // The key's own label names the field; the value is the one that reads it.
    QAccessibleInterface *value = nullptr;
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *a) {
        if (!a || value)
            return;
        if (a->role() == QAccessible::StaticText && a->text(QAccessible::Name) == QLatin1String("Codec")
            && a->textInterface())
            value = a;
        for (int i = 0; i < a->childCount(); ++i)
            walk(a->child(i));
    };
    walk(inspector);
    QVERIFY(value);
    QCOMPARE(value->text(QAccessible::Value), *clip.codec);
    QCOMPARE(value->textInterface()->text(0, -1), *clip.codec);

    // A long camera name, shortened on screen, is read whole.
    const QString longName = QStringLiteral("Caméra principale de l'unité B, corps numéro 2 avec objectif anamorphique");
    QLabel *shown = nullptr;
    for (KV *kv : m_app.window->root()->rightColumn()->findChildren<KV *>())
        if (kv->isVisible() && kv->keyLabel()->text() == QLatin1String("Codec"))
            kv->setValue(longName), shown = kv->valueLabel();
    QVERIFY(shown);
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(shown);
    QCOMPARE(read->text(QAccessible::Name), QStringLiteral("Codec"));
    QCOMPARE(read->text(QAccessible::Value), longName);
}

namespace {

// Whether `shown` is `whole` cut short: a "…" with letters of `whole` right
// beside it, and not all of `whole`.
bool showsCut(const QString &shown, const QString &whole)
{
    if (shown.contains(whole))
        return false;
    for (qsizetype at = shown.indexOf(u'…'); at >= 0; at = shown.indexOf(u'…', at + 1)) {
        const QString before = shown.mid(std::max<qsizetype>(0, at - 10), std::min<qsizetype>(at, 10));
        const QString after = shown.mid(at + 1, 10);
        if ((before.size() == 10 && whole.contains(before)) || (after.size() == 10 && whole.contains(after)))
            return true;
    }
    return false;
}

QString flat(QString text)
{
    return text.remove(u'\n');
}

} // namespace

QStringList TestAccessibility::notHeardWhole(const QString &place, const QStringList &wholeTexts, QStringList &cut)
{
    QStringList found;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || depth > 60 || node->state().invisible)
            return;
        auto *w = qobject_cast<QWidget *>(node->object());
        if (w && !w->isVisible())
            return;
        const QString heard = node->text(QAccessible::Name) + u'\n' + node->text(QAccessible::Description);
        // A row of an item view has no widget of its own: its view stands for it.
        QAccessibleTableCellInterface *cell = w ? nullptr : node->tableCellInterface();
        auto *view = cell && node->parent() ? qobject_cast<QAbstractItemView *>(node->parent()->object()) : nullptr;
        const auto report = [&](const QString &shown, const QString &whole) {
            found.append(place + QStringLiteral(" : «%1» entendu «%2» au lieu de «%3» — %4")
                                     .arg(shown, heard.trimmed(), whole, describe(w ? w : view)));
        };
        QString shown;
        QString whole;
        if (view) {
            // The row paints its model's text in its width: a longer one
            // shows cut.
            const QModelIndex index = view->model()->index(cell->rowIndex(), cell->columnIndex());
            const QString text = index.data().toString();
            const int width = view->visualRect(index).width();
            if (view->fontMetrics().horizontalAdvance(text) > width) {
                whole = text;
                shown = view->fontMetrics().elidedText(text, Qt::ElideMiddle, width);
            }
        } else if (auto *e = qobject_cast<OffloadParts::ElidedLabel *>(w)) {
            shown = flat(e->text());
            whole = e->fullText();
        } else if (auto *e = qobject_cast<ElidedLabel *>(w)) {
            shown = e->shownText();
            whole = e->text();
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            shown = l->text();
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            shown = b->text();
        }
        const auto judge = [&](const QString &text) {
            if (heard.contains(text))
                cut.append(text);
            else
                report(shown, text);
        };
        if (!whole.isEmpty()) {
            if (shown != flat(whole))
                judge(whole);
        } else if (shown.contains(u'…')) {
            for (const QString &text : wholeTexts)
                if (showsCut(shown, text))
                    judge(text);
        }
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible())
            walk(QAccessible::queryAccessibleInterface(window), 0);
    return found;
}

// At the window's least size, long names everywhere they were shortened of
// late: the toolbar's production and activity pill, the jobs screen's error
// lines, the grading panel's header and looks, the inspector's looks, the
// presets pane. Each text shown cut short is heard whole, and each control
// of these places has a name.
void TestAccessibility::shortenedTextsAreHeardWhole()
{
    LibraryStore &store = m_app.env->store();
    Navigation &nav = m_app.env->nav();
    const QString production =
        QStringLiteral("Le Dernier Été — Saison 2, épisode 7 : la nuit la plus longue de toute la production");
    const QString lookName =
        QStringLiteral("Nuit américaine — bleu profond désaturé, version validée par la chef opératrice");
    const QString presetName = QStringLiteral("Fiction 2 copies principal avec proxys et rapport du soir");
    const QString cardName = QStringLiteral("FX6_CAMERA_B_CARTE_07_NUIT_EXT_RETOUR");
    Look look;
    look.name = lookName;
    look.cdl.slope = {1.1, 1.0, 0.9};
    test::CardTree card;
    for (int i = 0; i < 3; ++i)
        card.addFile(QStringLiteral("CARD/C00%1.mov").arg(i), 4096 + i, quint32(i + 1));
    card.addFile(cardName + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0001.MP4"), 2000, 1);
    test::CardTree disks;
    Project p = store.project();
    p.name = production;
    p.looks.append(look);
    p.requiredCopies = 2;
    p.autoStart = false;
    p.workflow.verifySource = false;
    p.workflow.extractMetadata = false;
    p.workflow.transcode = false;
    p.workflow.reportAfter = false;
    p.workflow.ejectAfter = false;
    p.destinations.clear();
    for (const char *name : {"RAID", "Navette"}) {
        DestinationConfig d;
        d.label = QString::fromLatin1(name);
        d.path = disks.addDir(d.label);
        p.destinations.append(d);
    }
    store.setProject(p);
    WorkflowPreset preset;
    preset.name = presetName;
    preset.origin = production;
    store.savePreset(preset);
    m_app.window->resize(1180, 700);

    // A copy that fails on Navette: a file lies where its folder goes.
    const QList<QUrl> targets =
        m_app.env->workflows().targetFolders(QStringLiteral("A"), QStringLiteral("A042"), QStringLiteral("CARD"));
    QCOMPARE(targets.size(), 2);
    QVERIFY(QDir().mkpath(QFileInfo(targets.at(1).toLocalFile()).path()));
    QFile blocking(targets.at(1).toLocalFile());
    QVERIFY(blocking.open(QIODevice::WriteOnly));
    blocking.close();
    WorkflowRun *run = m_app.env->workflows().start(QUrl::fromLocalFile(card.path("CARD")), QStringLiteral("CARD"),
                                                    QStringLiteral("A"), QStringLiteral("A042"), false, std::nullopt);
    QVERIFY(run);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 30000);
    QVERIFY(!run->safeToFormat());

    // A card with a long name armed (blocked: its folders are taken).
    m_app.station->backend.addVolume(FakeVolumeBackend::card(card.path(cardName), cardName, 1 << 20, 1 << 19));
    QTRY_VERIFY(m_app.env->station().armed());
    nav.setOffloadShown(false);
    QTRY_VERIFY(!m_app.window->root()->openSheet());

    const QStringList whole{production, lookName, presetName, cardName};
    QStringList unheard;
    QStringList missing;
    // Each place shows some of them cut short (heard whole or not), once it
    // has settled (a page shown, a list rebuilt).
    const auto look_ = [&](const QString &place, const QString &shownCut) {
        QStringList found;
        QStringList cut;
        const auto has = [&shownCut](const QStringList &list) {
            return std::any_of(list.cbegin(), list.cend(), [&](const QString &t) { return t.contains(shownCut); });
        };
        const bool met = QTest::qWaitFor([&] {
            cut.clear();
            found = notHeardWhole(place, whole, cut);
            return has(cut) || has(found);
        });
        unheard += found;
        missing += unnamed(place);
        QVERIFY2(met, qPrintable(place + QStringLiteral(" : rien de raccourci qui contienne ") + shownCut));
    };

    // The jobs screen: the failed copy's error lines, cut in their middle.
    nav.setMainView(MainView::jobs);
    look_(QStringLiteral("tâches"), QStringLiteral("Navette"));
    if (QTest::currentTestFailed())
        return;
    // The toolbar: what it paints cut short is its name.
    MainToolbar *bar = m_app.window->toolbar();
    QTRY_VERIFY(bar->productionButton()->width() < bar->productionButton()->sizeHint().width());
    QVERIFY(QAccessible::queryAccessibleInterface(bar->productionButton())->text(QAccessible::Name).contains(production));
    ActivityPill *pill = bar->pill();
    // The pill is at most 300 px wide: the card's name and its state are cut in it.
    QAccessibleInterface *pillHeard = QAccessible::queryAccessibleInterface(pill);
    QVERIFY2(pillHeard->text(QAccessible::Name).contains(cardName), qPrintable(pillHeard->text(QAccessible::Name)));

    // The grading page and the inspector's looks, the look on the clip.
    const QList<ClipRef> clips = store.clipRefs(nav.scope());
    const ClipRef graded = clips.first();
    store.updateClip(graded.cardID, graded.id(), [&look](Clip &c) { c.lookID = look.id; });
    nav.setMainView(MainView::library);
    nav.setSelectedClipIDs(IdSet{graded.id()});
    nav.setRightShown(true);
    nav.setInspectorTab(InspectorTab::looks);
    look_(QStringLiteral("inspecteur"), lookName);
    nav.setLayout(Layout::color);
    look_(QStringLiteral("étalonnage"), lookName);
    // The look chosen in the panel to be edited: "Mettre à jour « … »".
    auto *panel = m_app.window->findChild<ColorPanel *>();
    QVERIFY(panel);
    panel->model()->select(look.id);
    QTRY_VERIFY(panel->updateButton()->isVisible());
    QVERIFY2(panel->updateButton()->text().contains(u'…'), qPrintable(panel->updateButton()->text()));
    look_(QStringLiteral("étalonnage, look modifié"), lookName);
    QCOMPARE(QAccessible::queryAccessibleInterface(panel->updateButton())->text(QAccessible::Name),
             QStringLiteral("Mettre à jour « ") + lookName + QStringLiteral(" »"));

    // The presets pane of the production's settings.
    nav.setProjectShown(true);
    ProjectSheet *sheet = nullptr;
    QTRY_VERIFY(sheet = qobject_cast<ProjectSheet *>(m_app.window->root()->openSheet()));
    sheet->paneButton(ProjectSheetModel::Pane::presets)->click();
    look_(QStringLiteral("préréglages"), presetName);

    QVERIFY2(unheard.isEmpty(), qPrintable(QStringLiteral("Textes raccourcis :\n") + unheard.join(u'\n')));
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("Contrôles sans nom :\n") + missing.join(u'\n')));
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
            else if (!heardField(a, w->accessibleName()))
                found.append(place + QStringLiteral(", champ non dit « %1 »: ").arg(w->accessibleName()) + describe(w));
            else if (a->role() == QAccessible::Client && w->testAttribute(Qt::WA_SetCursor)
                     && w->cursor().shape() == Qt::PointingHandCursor)
                found.append(place + QStringLiteral(", sans rôle: ") + describe(w));
        }
    }
    return found;
}

void TestAccessibility::eachSheet(const std::function<void(const QString &place)> &look)
{
    Navigation &nav = m_app.env->nav();
    for (const auto &sheet : sheets) {
        (nav.*sheet.show)(true);
        if (sheet.show != &Navigation::setPaletteShown)
            QTRY_VERIFY2(m_app.window->root()->openSheet(), sheet.name);
        QTest::qWait(150);
        look(QStringLiteral("feuille %1").arg(QLatin1String(sheet.name)));
        (nav.*sheet.show)(false);
        QTRY_VERIFY(!m_app.window->root()->openSheet());
    }
    QWidget *settings = m_app.window->windows().openSettings();
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    look(QStringLiteral("réglages"));
    settings->close();
}

QStringList TestAccessibility::faintCheckBoxes(const QString &place)
{
    QStringList found;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        const QList<QCheckBox *> boxes = window->findChildren<QCheckBox *>();
        QHash<QWidget *, QImage> shots;
        for (QCheckBox *box : boxes) {
            // A sheet is a window of its own: its boxes are looked at in its
            // picture.
            if (m_seen.contains(box) || box->window() != window)
                continue;
            m_seen.insert(box);
            auto *designed = qobject_cast<VNCheckBox *>(box);
            if (!designed)
                found.append(place + QStringLiteral(", case ordinaire : ") + describe(box));
            if (!box->isVisible())
                continue;
            QRect indicator;
            if (designed) {
                indicator = designed->boxRect();
            } else {
                QStyleOptionButton option;
                option.initFrom(box);
                indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            }
            if (!shots.contains(window))
                shots.insert(window, window->grab().toImage());
            const QImage &shot = shots[window];
            // The middle of the box's left edge against the pixel just
            // before it, and the same on the right edge.
            const int y = indicator.top() + indicator.height() / 2;
            const auto pixel = [&](int x) {
                const QPoint p = box->mapTo(window, QPoint(x, y)) * shot.devicePixelRatio();
                return shot.rect().contains(p) ? shot.pixelColor(p) : QColor();
            };
            const int edge = std::min(contrast(pixel(indicator.left()), pixel(indicator.left() - 2)),
                                      contrast(pixel(indicator.right()), pixel(indicator.right() + 2)));
            if (edge < 40)
                found.append(place + QStringLiteral(", case sans bord (écart %1) : ").arg(edge) + describe(box));
        }
    }
    return found;
}

void TestAccessibility::everyCheckBoxOfEverySheetDrawsItsBox()
{
    QStringList faint;
    eachSheet([&](const QString &place) { faint += faintCheckBoxes(place); });
    if (QTest::currentTestFailed())
        return;
    if (!faint.isEmpty())
        QFAIL(qPrintable(QStringLiteral("Cases à cocher :\n") + faint.join(QLatin1Char('\n'))));
}

WorkflowRun *TestAccessibility::copiedToOneDisk(test::CardTree &card, test::CardTree &disk, int files)
{
    for (int i = 0; i < files; ++i)
        card.addFile(QStringLiteral("CARD/C00%1.mov").arg(i), 4096 + i, quint32(i + 1));
    Project p = m_app.env->store().project();
    p.requiredCopies = 1;
    p.workflow.verifySource = false;
    p.workflow.extractMetadata = false;
    p.workflow.transcode = false;
    p.workflow.reportAfter = false;
    p.workflow.ejectAfter = false;
    DestinationConfig raid;
    raid.label = QStringLiteral("RAID");
    raid.path = disk.addDir(QStringLiteral("RAID"));
    p.destinations = {raid};
    m_app.env->store().setProject(p);
    m_app.env->nav().setMainView(MainView::jobs);
    WorkflowRun *run = m_app.env->workflows().start(QUrl::fromLocalFile(card.path("CARD")), QStringLiteral("CARD"),
                                                    QStringLiteral("A"), QStringLiteral("A042"), false, std::nullopt);
    if (run && !QTest::qWaitFor([run] { return !run->isActive(); }, 30000))
        return nullptr;
    return run;
}

void TestAccessibility::finishedRunVerdictIsFoundByName()
{
    // A card of four files copied to one disk, one copy required: the run
    // ends ready to format.
    test::CardTree card, disk;
    WorkflowRun *run = copiedToOneDisk(card, disk, 4);
    QVERIFY(run);
    QVERIFY(run->safeToFormat());
    // The screen shows the ending at its next tick (what is read of it
    // below is read once: a list's rows, once asked for, are kept).
    auto *screen = m_app.window->findChild<JobsScreen *>();
    QVERIFY(screen && screen->isVisible());
    QSignalSpy ticked(&screen->model(), &JobsScreenModel::tick);
    QVERIFY(ticked.wait(5000));
    QCoreApplication::processEvents();

    // What a screen reader finds under the window: every name and
    // description, of widgets and of list rows alike.
    QStringList texts;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *i, int depth) {
        if (!i || depth > 40 || i->state().invisible)
            return;
        const QString name = i->text(QAccessible::Name);
        if (!name.isEmpty())
            texts.append(name + QStringLiteral(" | ") + i->text(QAccessible::Description));
        for (int c = 0; c < i->childCount(); ++c)
            walk(i->child(c), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(m_app.window.get()), 0);
    const auto found = [&](const QString &part) {
        for (const QString &t : std::as_const(texts))
            if (t.contains(part))
                return true;
        return false;
    };
    // The run's row with its state and its verdict, the detail's badge, the
    // backup job's line with its state, and each file's verdict.
    const QStringList expected{
        QStringLiteral("A042"),
        QStringLiteral("Carte prête à formater"),
        QStringLiteral("Prête à formater"),
        run->backup()->title() + QStringLiteral(", Terminé"),
        QStringLiteral("C000.mov, Sécurisé"),
        QStringLiteral("C003.mov, Sécurisé"),
    };
    QStringList missing;
    for (const QString &e : expected)
        if (!found(e))
            missing.append(e);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("absent : ") + missing.join(QStringLiteral(" ; "))
                                           + QStringLiteral("\n") + texts.join(QLatin1Char('\n'))));
}

void TestAccessibility::everyControlOfEveryPlaceHasAName()
{
    Navigation &nav = m_app.env->nav();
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

    eachSheet([&](const QString &place) { missing += unnamed(place); });
    if (QTest::currentTestFailed())
        return;
    QWidget *viewer = m_app.window->windows().openViewer();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    missing += unnamed(QStringLiteral("visionneuse"));
    viewer->close();

    missing.removeDuplicates();
    if (!missing.isEmpty())
        QFAIL(qPrintable(QStringLiteral("Contrôles sans nom :\n") + missing.join(QLatin1Char('\n'))));
}

void TestAccessibility::keyboardReachesEveryControl_data()
{
    QTest::addColumn<QString>("place");
    for (const char *place : {"liste", "vignettes", "inspecteur utilisateur", "étalonnage CDL", "étalonnage primaires",
                              "contrôle", "gestion", "tâches", "feuille production", "réglages", "visionneuse",
                              "planification"})
        QTest::newRow(place) << QString::fromUtf8(place);
}

// Tab, from the first control of each page, sheet and window, reaches every
// control of the toolbar, the list/grid switch, the grading deck, the clip
// strip, the player's transport, the thumbnail grid, the stars and labels,
// the pane list and the viewer's picture; every stop shows the design
// system's ring and has a name; a list is one stop; the stops come in the
// order they are drawn (the main window's toolbar, sidebar, centre,
// inspector; the schedule sheet's cards before the column beside them); a
// window of its own is a frame or a dialog to a screen reader.
void TestAccessibility::keyboardReachesEveryControl()
{
    QFETCH(QString, place);
    Navigation &nav = m_app.env->nav();
    const QList<ClipRef> clips = m_app.env->store().clipRefs(nav.scope());
    nav.setSelectedClipIDs(IdSet{clips.first().clip.id});
    nav.setLeftShown(true);
    nav.setRightShown(true);
    m_app.prefs->prefs.setValue(QStringLiteral("browserMode"),
                                place == QStringLiteral("vignettes") ? QStringLiteral("grid") : QStringLiteral("list"));
    RootView *view = m_app.window->root();
    QWidget *window = m_app.window.get();
    QList<QWidget *> expected;
    const auto visibleUnder = [](QWidget *root, auto keep) {
        QList<QWidget *> found;
        for (QWidget *w : root->findChildren<QWidget *>())
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && keep(w))
                found.append(w);
        return found;
    };

    if (place == QStringLiteral("liste")) {
        nav.setLayout(Layout::files);
        ListBrowser *list = nullptr;
        QTRY_VERIFY((list = view->findChild<ListBrowser *>()) && list->isVisible());
        expected = list->findChildren<QAbstractItemView *>().first() ? QList<QWidget *>{list->findChild<QAbstractItemView *>()}
                                                                     : QList<QWidget *>{};
    } else if (place == QStringLiteral("vignettes")) {
        nav.setLayout(Layout::files);
        ClipGrid *grid = nullptr;
        QTRY_VERIFY((grid = view->findChild<ClipGrid *>()) && grid->isVisible());
        expected = {grid};
    } else if (place == QStringLiteral("inspecteur utilisateur")) {
        nav.setLayout(Layout::files);
        nav.setInspectorTab(InspectorTab::user);
        UserTab *tab = nullptr;
        QTRY_VERIFY((tab = view->findChild<UserTab *>()) && tab->isVisible());
        // The stars and the label swatches.
        for (QAbstractButton *b : tab->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->property("ravesk_accessibleKind").toByteArray() == "toggle")
                expected.append(b);
        QVERIFY2(expected.size() >= 6, qPrintable(QString::number(expected.size())));
    } else if (place.startsWith(QStringLiteral("étalonnage"))) {
        nav.setLayout(Layout::color);
        GradingDeck *deck = nullptr;
        QTRY_VERIFY((deck = view->findChild<GradingDeck *>()) && deck->isVisible());
        if (place.endsWith(QStringLiteral("primaires")))
            static_cast<QAbstractButton *>(deck->modeTab(1))->click();
        PlayerTransport *transport = nullptr;
        QTRY_VERIFY((transport = view->findChild<PlayerTransport *>()) && transport->isVisible());
        QTest::qWait(100);
        // Every value of the deck, its tabs, the strip and its buttons, the
        // transport.
        expected = visibleUnder(deck, [](QWidget *w) { return dynamic_cast<ValueControl *>(w) != nullptr; });
        QVERIFY2(expected.size() >= 12, qPrintable(QString::number(expected.size())));
        expected += {deck->modeTab(0), deck->modeTab(1)};
        auto *strip = view->findChild<GradeStrip *>();
        QVERIFY(strip);
        expected += visibleUnder(strip, [](QWidget *w) {
            return qobject_cast<ClipStripView *>(w) || qobject_cast<QPushButton *>(w);
        });
        expected += visibleUnder(transport, [](QWidget *w) { return qobject_cast<TransportButton *>(w) != nullptr; });
    } else if (place == QStringLiteral("contrôle")) {
        nav.setLayout(Layout::qc);
        QTRY_VERIFY(view->findChild<PlayerArea *>() && view->findChild<PlayerArea *>()->isVisible());
    } else if (place == QStringLiteral("gestion")) {
        // The player over the list: its transport and the list.
        nav.setLayout(Layout::manage);
        const auto shown = [view]<typename T>(T *) -> T * {
            for (T *w : view->findChildren<T *>())
                if (w->isVisible())
                    return w;
            return nullptr;
        };
        PlayerTransport *transport = nullptr;
        ListBrowser *list = nullptr;
        QTRY_VERIFY((transport = shown(static_cast<PlayerTransport *>(nullptr)))
                    && (list = shown(static_cast<ListBrowser *>(nullptr))));
        QTest::qWait(100);
        expected = visibleUnder(transport, [](QWidget *w) { return qobject_cast<TransportButton *>(w) != nullptr; });
        QVERIFY(!expected.isEmpty());
        expected.append(list->table());
    } else if (place == QStringLiteral("tâches")) {
        nav.setMainView(MainView::jobs);
        QTRY_VERIFY(view->findChild<JobsScreen *>() && view->findChild<JobsScreen *>()->isVisible());
    } else if (place == QStringLiteral("feuille production")) {
        nav.setProjectShown(true);
        ProjectSheet *sheet = nullptr;
        QTRY_VERIFY(sheet = qobject_cast<ProjectSheet *>(view->openSheet()));
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        window = sheet;
        // The pane list is one stop: the row of the pane shown.
        expected = {sheet->paneButton(ProjectSheetModel::Pane::production)};
    } else if (place == QStringLiteral("visionneuse")) {
        // A clip in the player, then its window.
        nav.setLayout(Layout::qc);
        QTRY_VERIFY(m_app.env->player().hasClip());
        window = m_app.window->windows().openViewer();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWidget *picture = window->findChild<QWidget *>(QStringLiteral("viewerContent"));
        QVERIFY(picture);
        expected = {picture};
        // The keyboard is on the picture from the start.
        QTRY_COMPARE(QApplication::focusWidget(), picture);
    } else if (place == QStringLiteral("planification")) {
        nav.setScheduleShown(true);
        QTRY_VERIFY(window = view->openSheet());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Its list of cards, filled.
        QWidget *cards = nullptr;
        QTRY_VERIFY((cards = window->findChild<QWidget *>(QStringLiteral("cards")))
                    && !visibleUnder(cards, [](QWidget *) { return true; }).isEmpty());
        expected = visibleUnder(cards, [](QWidget *) { return true; });
    } else if (place == QStringLiteral("réglages")) {
        window = m_app.window->windows().openSettings();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // It opens with the keyboard on a control a screen reader names.
        QWidget *first = QApplication::focusWidget();
        QVERIFY(first && first->window() == window);
        QVERIFY2(!QAccessible::queryAccessibleInterface(first)->text(QAccessible::Name).isEmpty(),
                 qPrintable(describe(first)));
    }
    if (window == m_app.window.get()) {
        // The toolbar, whichever page shows: its column toggles, the
        // production, the page tabs, the pill, the tools, "Décharger".
        for (QAbstractButton *b : m_app.window->toolbar()->findChildren<QAbstractButton *>())
            if (b->isVisible())
                expected.append(b);
        QVERIFY2(expected.size() >= 9, qPrintable(QString::number(expected.size())));
        // The list/grid switch, where it shows.
        if (QWidget *modes = m_app.window->findChild<QWidget *>(QStringLiteral("modeSwitch")); modes && modes->isVisible())
            for (QAbstractButton *b : modes->findChildren<QAbstractButton *>())
                expected.append(b);
    }
    QTest::qWait(100);

    const FocusWalk walk = walkFocus(window, 400);
    const QStringList faults = walk.faults(expected, [](QWidget *w) { return describe(w); });
    if (qEnvironmentVariableIsSet("RAVESK_WALK"))
        for (QWidget *w : walk.reached)
            qInfo() << describeControl(w) << w->window()->windowTitle();
    QVERIFY2(faults.isEmpty(), qPrintable(place + QStringLiteral(" :\n") + faults.join(u'\n')));
    QVERIFY(walk.reached.size() >= (place == QStringLiteral("visionneuse") ? 1 : 3));

    // The order drawn: each stop in a part of the window at or after the
    // part of the stop before it.
    QList<QWidget *> parts;
    if (window == m_app.window.get())
        parts = {m_app.window->toolbar(), view->leftColumn(), view->centre(), view->rightColumn(), view->statusBar()};
    else if (place == QStringLiteral("planification"))
        for (QCheckBox *box : window->findChildren<QCheckBox *>())
            if (box->text().startsWith(QStringLiteral("Relire les copies")))
                for (QWidget *p = box; p; p = p->parentWidget())
                    if (qobject_cast<QScrollArea *>(p)) {
                        // The list of cards, then the column of tasks beside it.
                        parts = {window->findChild<QWidget *>(QStringLiteral("cards")), p};
                        break;
                    }
    if (!parts.isEmpty()) {
        QVERIFY(!parts.contains(nullptr));
        // Stops in none of the parts (a sheet's title bar) are left aside.
        const auto partOf = [&parts](const QWidget *w) {
            for (qsizetype i = 0; i < parts.size(); ++i)
                if (parts.at(i) == w || parts.at(i)->isAncestorOf(w))
                    return int(i);
            return -1;
        };
        // The walk goes round from wherever the keyboard was: the parts
        // come in order once round, going back to the first only once.
        QStringList order;
        QList<int> seen;
        for (QWidget *w : walk.reached) {
            order.append(QString::number(partOf(w)) + u' ' + describeControl(w));
            if (partOf(w) >= 0)
                seen.append(partOf(w));
        }
        int backs = 0;
        for (qsizetype i = 0; i < seen.size(); ++i)
            backs += seen.at((i + 1) % seen.size()) < seen.at(i);
        const bool drawn = backs <= 1;
        QVERIFY2(drawn, qPrintable(place + QStringLiteral(", ordre de Tab :\n") + order.join(u'\n')));
    }

    if (place == QStringLiteral("réglages") || place == QStringLiteral("visionneuse")) {
        // A window of its own to a screen reader.
        const QAccessible::Role role = QAccessible::queryAccessibleInterface(window)->role();
        QVERIFY2(role == QAccessible::Window || role == QAccessible::Dialog, qPrintable(QString::number(role)));
    }
    if (place == QStringLiteral("visionneuse")) {
        // The picture takes the player's keys (the fixture's clips have no
        // pictures to play: the keys are seen taken), and those alone.
        for (const auto &[key, text, taken] : {std::tuple{Qt::Key_L, QStringLiteral("l"), true},
                                               std::tuple{Qt::Key_K, QStringLiteral("k"), true},
                                               std::tuple{Qt::Key_J, QStringLiteral("j"), true},
                                               std::tuple{Qt::Key_Space, QStringLiteral(" "), true},
                                               std::tuple{Qt::Key_Right, QString(), true},
                                               std::tuple{Qt::Key_X, QStringLiteral("x"), false}}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QApplication::sendEvent(QApplication::focusWidget(), &press);
            QVERIFY2(press.isAccepted() == taken, qPrintable(text));
        }
    }
    if (place == QStringLiteral("réglages") || place == QStringLiteral("visionneuse")) {
        // Escape closes it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!window->isVisible());
    }
}

void TestAccessibility::starsAndLabelsDoWhatAClickDoes_data()
{
    // The control's name, the action a screen reader runs, and the rating
    // and label the clip has afterwards (from a clip rated 0 without label).
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("rating");
    QTest::addColumn<QString>("label");
    const QString press = QAccessibleActionInterface::pressAction();
    const QString flip = QAccessibleActionInterface::toggleAction();
    QTest::newRow("third star, toggled") << "3 étoiles" << flip << 3 << "";
    QTest::newRow("fifth star, pressed") << "5 étoiles" << press << 5 << "";
    QTest::newRow("good take, toggled") << "Bonne prise" << flip << 0 << "Bonne prise";
}

// A screen reader's action on a star or a label swatch of the inspector does
// what a click does: the clip's rating or label changes in the library, and
// every star and swatch says what the clip has now.
void TestAccessibility::starsAndLabelsDoWhatAClickDoes()
{
    QFETCH(QString, name);
    QFETCH(QString, action);
    QFETCH(int, rating);
    QFETCH(QString, label);
    Navigation &nav = m_app.env->nav();
    LibraryStore &store = m_app.env->store();
    const ClipRef ref = store.clipRefs(nav.scope()).first();
    store.updateClip(ref.cardID, ref.id(), [](Clip &c) {
        c.rating = 0;
        c.label.clear();
    });
    nav.setSelectedClipIDs(IdSet{ref.id()});
    nav.setRightShown(true);
    nav.setInspectorTab(InspectorTab::user);
    UserTab *tab = nullptr;
    QTRY_VERIFY((tab = m_app.window->root()->findChild<UserTab *>()) && tab->isVisible());
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(tab);
    QAccessibleInterface *control = findAccessible(root, QAccessible::Button, name);
    QVERIFY2(control && control->actionInterface(), qPrintable(name));
    QVERIFY(control->state().checkable);
    QVERIFY(control->state().focusable);
    control->actionInterface()->doAction(action);
    QCoreApplication::processEvents();

    const Clip clip = store.clipRef(ref.id())->clip;
    QCOMPARE(clip.rating, rating);
    QCOMPARE(clip.label, label);
    for (int star = 1; star <= 5; ++star) {
        QAccessibleInterface *s = findAccessible(root, QAccessible::Button, Stars::starName(star));
        QVERIFY(s);
        QCOMPARE(bool(s->state().checked), star <= rating);
    }
    Stars *stars = tab->findChild<Stars *>();
    QCOMPARE(QAccessible::queryAccessibleInterface(stars)->text(QAccessible::Description),
             QString::number(rating) + QStringLiteral(" sur 5"));
    QAccessibleInterface *none = findAccessible(root, QAccessible::Button, QStringLiteral("Aucun"));
    QVERIFY(none);
    QCOMPARE(bool(none->state().checked), label.isEmpty());
    if (!label.isEmpty())
        QVERIFY(findAccessible(root, QAccessible::Button, label)->state().checked);
}

// The production sheet's pane list is a list of page tabs: a screen
// reader's press shows the pane, and the one tab selected is the pane shown.
void TestAccessibility::paneListSwitchesThePane()
{
    m_app.env->nav().setProjectShown(true);
    ProjectSheet *sheet = nullptr;
    QTRY_VERIFY(sheet = qobject_cast<ProjectSheet *>(m_app.window->root()->openSheet()));
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(sheet);
    const QString rulesName = ProjectSheetModel::label(ProjectSheetModel::Pane::rules);
    QAccessibleInterface *rules = findAccessible(root, QAccessible::PageTab, rulesName);
    QVERIFY(rules && rules->actionInterface());
    QVERIFY2(rules->parent()->role() == QAccessible::PageTabList,
             QByteArray(rules->parent()->object()->metaObject()->className() + QByteArray(" ")
                        + rules->parent()->object()->property("ravesk_accessibleKind").toByteArray())
                 .constData());
    QVERIFY(!rules->parent()->text(QAccessible::Name).isEmpty());
    QVERIFY(!rules->state().checkable);
    rules->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    QVERIFY(sheet->currentPane() && sheet->currentPane()->isVisible());
    QVERIFY(sheet->currentPane() != nullptr);
    QStringList selected;
    for (int i = 0; i < rules->parent()->childCount(); ++i)
        if (rules->parent()->child(i)->state().selected)
            selected.append(rules->parent()->child(i)->text(QAccessible::Name));
    QCOMPARE(selected, QStringList{rulesName});
    QVERIFY(sheet->currentPane() == sheet->findChild<RulesPane *>());

    // Down on the pane shown goes on to the next one, with the keyboard.
    QWidget *row = sheet->paneButton(ProjectSheetModel::Pane::rules);
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Down);
    QVERIFY(sheet->currentPane() == sheet->findChild<ActivitiesPane *>());
    QCOMPARE(QApplication::focusWidget(), sheet->paneButton(ProjectSheetModel::Pane::activities));
}

void TestAccessibility::togglesSayTheirState_data()
{
    // Where the toggle is, its name and role: each says whether what it shows
    // is on, and a screen reader's action turns it over as a click does.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::newRow("deck's CDL tab") << "CDL" << int(QAccessible::PageTab);
    QTest::newRow("deck's primaries tab") << "Primaires" << int(QAccessible::PageTab);
    QTest::newRow("player's scopes") << "Scopes" << int(QAccessible::Button);
    QTest::newRow("player's before and after") << "Avant / après" << int(QAccessible::Button);
    QTest::newRow("player's burn-ins") << "Incrustations" << int(QAccessible::Button);
    QTest::newRow("panel's scopes") << "Scopes (Ctrl+Alt+W)" << int(QAccessible::Button);
    QTest::newRow("panel's before and after") << "Avant / après (Ctrl+Alt+B)" << int(QAccessible::Button);
}

void TestAccessibility::togglesSayTheirState()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    Navigation &nav = m_app.env->nav();
    nav.setSelectedClipIDs(IdSet{m_app.env->store().clipRefs(nav.scope()).first().clip.id});
    nav.setRightShown(true);
    nav.setLayout(Layout::color);
    RootView *view = m_app.window->root();
    QTRY_VERIFY(view->findChild<PlayerTransport *>() && view->findChild<PlayerTransport *>()->isVisible());
    GradingDeck *deck = view->findChild<GradingDeck *>();
    QVERIFY(deck);
    // What the model says is on.
    const auto on = [&]() -> bool {
        if (name == QLatin1String("CDL"))
            return deck->findChild<GradingDeckModel *>()->mode() == QLatin1String("cdl");
        if (name == QLatin1String("Primaires"))
            return deck->findChild<GradingDeckModel *>()->mode() == QLatin1String("prim");
        if (name.startsWith(QLatin1String("Scopes")))
            return nav.scopesShown();
        if (name.startsWith(QLatin1String("Avant")))
            return m_app.env->player().wipe();
        return nav.burnIn();
    };
    const auto find = [&] {
        return findAccessible(QAccessible::queryAccessibleInterface(m_app.window.get()), QAccessible::Role(role), name,
                              true);
    };
    QAccessibleInterface *control = find();
    QVERIFY2(control && control->actionInterface(), qPrintable(name));
    const auto shows = [&](QAccessibleInterface *c) {
        return role == int(QAccessible::PageTab) ? bool(c->state().selected) : bool(c->state().checked);
    };
    if (role == int(QAccessible::Button))
        QVERIFY(control->state().checkable);
    QVERIFY(control->state().focusable);
    QCOMPARE(shows(control), on());
    const bool before = on();
    control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    // A tab shows its mode; a toggle turns over.
    QCOMPARE(on(), role == int(QAccessible::PageTab) ? true : !before);
    QTRY_VERIFY(control = find());
    QCOMPARE(shows(control), on());
}

// The thumbnail grid: the arrows, Home, End and the page keys move the
// selection as in the list (Shift extends it), and a screen reader finds each
// tile as a list item named after its clip, its copies and its selection.
void TestAccessibility::gridMovesTheSelectionAndNamesItsTiles()
{
    Navigation &nav = m_app.env->nav();
    m_app.prefs->prefs.setValue(QStringLiteral("browserMode"), QStringLiteral("grid"));
    m_app.prefs->prefs.setValue(BrowserPrefs::groupByKey, QStringLiteral("none"));
    nav.setLayout(Layout::files);
    ClipGrid *grid = nullptr;
    QTRY_VERIFY((grid = m_app.window->root()->findChild<ClipGrid *>()) && grid->isVisible());
    QTRY_VERIFY(grid->tileCount() >= 6);
    const int columns = grid->gridLayout().columns;
    QVERIFY(columns >= 2 && grid->tileCount() > columns + 2);
    const auto idAt = [grid](qsizetype position) { return grid->tileAt(grid->placeOf(position)).id(); };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(grid->placeOf(0)).center());
    QCOMPARE(nav.selectedClipIDs(), IdSet{idAt(0)});
    QCOMPARE(QApplication::focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Right);
    QCOMPARE(nav.selectedClipIDs(), IdSet{idAt(2)});
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(nav.selectedClipIDs(), IdSet{idAt(2 + columns)});
    QTest::keyClick(grid, Qt::Key_Up);
    QTest::keyClick(grid, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(nav.selectedClipIDs(), (IdSet{idAt(1), idAt(2)}));
    QTest::keyClick(grid, Qt::Key_End);
    QCOMPARE(nav.selectedClipIDs(), IdSet{idAt(grid->tileCount() - 1)});
    QTest::keyClick(grid, Qt::Key_Home);
    QCOMPARE(nav.selectedClipIDs(), IdSet{idAt(0)});
    QTest::keyClick(grid, Qt::Key_PageDown);
    QVERIFY(nav.selectedClipIDs() != IdSet{idAt(0)});

    // The tiles as a screen reader finds them.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(grid);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), int(grid->tileCount()));
    QTest::keyClick(grid, Qt::Key_Home);
    QAccessibleInterface *first = list->child(0);
    QCOMPARE(first->role(), QAccessible::ListItem);
    QCOMPARE(first->text(QAccessible::Name), grid->tileAt(grid->placeOf(0)).clip->fileName);
    QVERIFY(first->text(QAccessible::Description).contains(QStringLiteral("vérifiées")));
    QVERIFY(first->state().selected && first->state().focused);
    QVERIFY(!list->child(1)->state().selected);
    // Pressing a tile selects it, as a click does.
    list->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(nav.selectedClipIDs(), IdSet{idAt(1)});
    QVERIFY(list->child(1)->state().selected && !list->child(0)->state().selected);
}

// The two "Taille des vignettes" of the grid page, the sub-bar's and the
// grid's own, say the same value over the same range from the first start.
void TestAccessibility::thumbnailSlidersAgree()
{
    m_app.prefs->prefs.setValue(QStringLiteral("browserMode"), QStringLiteral("grid"));
    m_app.env->nav().setLayout(Layout::files);
    QList<QSlider *> sliders;
    QTRY_VERIFY([&] {
        sliders.clear();
        for (QSlider *s : m_app.window->findChildren<QSlider *>())
            if (s->isVisible() && s->accessibleName() == QStringLiteral("Taille des vignettes"))
                sliders.append(s);
        return sliders.size() == 2;
    }());
    for (const auto &[what, of] : {std::pair{"valeur", &QSlider::value}, std::pair{"minimum", &QSlider::minimum},
                                   std::pair{"maximum", &QSlider::maximum}})
        QVERIFY2((sliders.at(0)->*of)() == (sliders.at(1)->*of)(),
                 qPrintable(QStringLiteral("%1 : %2 et %3").arg(QLatin1String(what)).arg((sliders.at(0)->*of)()).arg((sliders.at(1)->*of)())));
    QAccessibleValueInterface *a = QAccessible::queryAccessibleInterface(sliders.at(0))->valueInterface();
    QAccessibleValueInterface *b = QAccessible::queryAccessibleInterface(sliders.at(1))->valueInterface();
    QVERIFY(a && b);
    QCOMPARE(a->currentValue(), b->currentValue());
}

void TestAccessibility::controlsSayWhatTheySet_data()
{
    // Where the controls are, and the names a screen reader must hear
    // there, each once.
    QTest::addColumn<QString>("place");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("rules pane's steppers") << "règles"
                                           << QStringList{"Copies requises : plus", "Copies requises : moins",
                                                          "Décompte : plus", "Décompte : moins"};
}

// Controls that look alike say which field they set: a screen reader
// hears each name once in its place, never "Augmenter" twice.
void TestAccessibility::controlsSayWhatTheySet()
{
    QFETCH(QString, place);
    QFETCH(QStringList, names);
    QWidget *root = nullptr;
    if (place == QStringLiteral("règles")) {
        m_app.env->nav().setProjectShown(true);
        ProjectSheet *sheet = nullptr;
        QTRY_VERIFY(sheet = qobject_cast<ProjectSheet *>(m_app.window->root()->openSheet()));
        sheet->paneButton(ProjectSheetModel::Pane::rules)->click();
        QTRY_VERIFY(sheet->findChild<RulesPane *>() && sheet->findChild<RulesPane *>()->isVisible());
        root = sheet->findChild<RulesPane *>();
    }
    QVERIFY(root);
    QStringList heard;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (b->isVisible())
            heard.append(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name));
    for (const QString &name : std::as_const(names))
        QVERIFY2(heard.count(name) == 1, qPrintable(name + QStringLiteral(" parmi : ") + heard.join(QStringLiteral(", "))));
}

namespace {

// The events a screen reader is sent, while the one catcher is installed.
QList<std::pair<QAccessible::Event, QString>> &caught()
{
    static QList<std::pair<QAccessible::Event, QString>> events;
    return events;
}

void catchEvent(QAccessibleEvent *event)
{
    QAccessibleInterface *a = event->accessibleInterface();
    caught().append({event->type(), a ? a->text(QAccessible::Name) : QString()});
}

// The objects under `a` a screen reader is told are shown and can take the
// keyboard, without a name, described.
void focusableWithoutName(QAccessibleInterface *a, int depth, QStringList &out)
{
    if (!a || !a->isValid() || a->state().invisible || depth > 40)
        return;
    if (a->state().focusable && a->text(QAccessible::Name).trimmed().isEmpty())
        out.append(QStringLiteral("rôle %1, %2").arg(a->role()).arg(a->object() ? describe(qobject_cast<QWidget *>(a->object())) : QString()));
    for (int i = 0; i < a->childCount(); ++i)
        focusableWithoutName(a->child(i), depth + 1, out);
}

// The cell of `view` at `row` and `column`, as a screen reader finds it.
QAccessibleInterface *cellOf(QAbstractItemView *view, int row, int column)
{
    QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(view)->tableInterface();
    return table ? table->cellAt(row, column) : nullptr;
}

} // namespace

void TestAccessibility::whatAScreenReaderHears_data()
{
    QTest::addColumn<QString>("place");
    QTest::newRow("jobs page's run detail: no stop without a name") << "détail de la tâche";
    QTest::newRow("library pages: no stop without a name") << "pages";
    QTest::newRow("list's Note cells: unrated, rated, group") << "cellules Note";
    QTest::newRow("offload sheet's pickers: the field, then the choice") << "sélecteurs";
    QTest::newRow("palette's rows, selection and no match") << "palette";
    QTest::newRow("hidden page's cells not showing") << "page cachée";
    QTest::newRow("closed picker's items not showing") << "liste fermée";
}

// What a screen reader hears where the screen shows it something: each
// control it can stop at has a name, a cell says what its stars show, a
// picker says what it picks and then the choice, the palette's results are
// a list whose highlighted row is selected, and what is not on screen is not
// said to show.
void TestAccessibility::whatAScreenReaderHears()
{
    QFETCH(QString, place);
    Navigation &nav = m_app.env->nav();
    LibraryStore &store = m_app.env->store();
    RootView *view = m_app.window->root();
    nav.setLayout(Layout::files);
    m_app.prefs->prefs.setValue(QStringLiteral("browserMode"), QStringLiteral("list"));

    if (place == QStringLiteral("détail de la tâche")) {
        test::CardTree card, disk;
        QVERIFY(copiedToOneDisk(card, disk, 1));
        auto *screen = m_app.window->findChild<JobsScreen *>();
        QVERIFY(screen && screen->isVisible());
        QTRY_VERIFY(screen->findChild<RunDetail *>() && screen->findChild<RunDetail *>()->isVisible());
        QStringList found;
        focusableWithoutName(QAccessible::queryAccessibleInterface(screen), 0, found);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        // Tab never stops on the area that holds the detail.
        for (QScrollArea *area : screen->findChildren<QScrollArea *>())
            if (area->isVisible() && area->isAncestorOf(screen->findChild<RunDetail *>()))
                QCOMPARE(area->focusPolicy(), Qt::NoFocus);
    } else if (place == QStringLiteral("pages")) {
        nav.setSelectedClipIDs(IdSet{store.clipRefs(nav.scope()).first().clip.id});
        nav.setLeftShown(true);
        nav.setRightShown(true);
        QStringList found;
        for (Layout layout : allCases<Layout>()) {
            nav.setLayout(layout);
            QTest::qWait(150);
            QStringList here;
            focusableWithoutName(QAccessible::queryAccessibleInterface(m_app.window.get()), 0, here);
            for (const QString &f : std::as_const(here))
                found.append(rawValue(layout) + QStringLiteral(" : ") + f);
        }
        found.removeDuplicates();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    } else if (place == QStringLiteral("cellules Note")) {
        const QList<ClipRef> clips = store.clipRefs(nav.scope());
        QVERIFY(clips.size() >= 2);
        store.updateClip(clips.at(0).cardID, clips.at(0).id(), [](Clip &c) { c.rating = 3; });
        store.updateClip(clips.at(1).cardID, clips.at(1).id(), [](Clip &c) { c.rating = 0; });
        ListBrowser *list = nullptr;
        QTRY_VERIFY((list = view->findChild<ListBrowser *>()) && list->isVisible());
        const ClipListModel &model = list->model();
        QTRY_VERIFY(model.rowCount() > 2);
        QHash<QString, QString> heard; // what the Note cell of each kind of row says
        // The list shows the new ratings once the store's change reached it.
        const auto rated = [&] {
            for (int row = 0; row < model.rowCount(); ++row)
                if (model.index(row, 0).data(ClipListModel::RowIdRole).toUuid() == clips.at(0).id())
                    return model.index(row, ListColumns::rating).data().toString() == QString(3, QChar(0x2605));
            return false;
        };
        QTRY_VERIFY(rated());
        for (int row = 0; row < model.rowCount(); ++row) {
            QAccessibleInterface *cell = cellOf(list->table(), row, ListColumns::rating);
            QVERIFY(cell);
            const QModelIndex index = model.index(row, 0);
            QString kind = QStringLiteral("groupe");
            if (index.data(ClipListModel::RowKindRole).toString() != QStringLiteral("header")) {
                const QUuid id = index.data(ClipListModel::RowIdRole).toUuid();
                kind = id == clips.at(0).id() ? QStringLiteral("3") : id == clips.at(1).id() ? QStringLiteral("0") : QString();
            }
            if (!kind.isEmpty())
                heard.insert(kind, cell->text(QAccessible::Name));
        }
        QCOMPARE(heard.value(QStringLiteral("3")), QStringLiteral("3 étoiles"));
        QCOMPARE(heard.value(QStringLiteral("0")), QStringLiteral("Sans note"));
        QCOMPARE(heard.value(QStringLiteral("groupe")), QStringLiteral("Sans objet"));
    } else if (place == QStringLiteral("sélecteurs")) {
        nav.setOffloadShown(true);
        QDialog *sheet = nullptr;
        QTRY_VERIFY((sheet = view->openSheet()) && sheet->isVisible());
        // Every pane of the sheet's options, in turn.
        QStringList faults;
        int pickers = 0;
        for (const QString &pane : {QStringLiteral("Sauvegarde"), QStringLiteral("Transcodage"), QStringLiteral("Rapport")}) {
            RowButton *row = nullptr;
            for (RowButton *b : sheet->findChildren<RowButton *>())
                if (b->accessibleName() == pane || b->text() == pane)
                    row = b;
            QVERIFY2(row, qPrintable(pane));
            row->click();
            QCoreApplication::processEvents();
            for (QComboBox *combo : sheet->findChildren<QComboBox *>()) {
                if (!combo->isVisible())
                    continue;
                ++pickers;
                QAccessibleInterface *a = QAccessible::queryAccessibleInterface(combo);
                const QString name = a->text(QAccessible::Name), value = a->text(QAccessible::Value);
                if (name.isEmpty() || name == combo->currentText() || name != combo->accessibleName())
                    faults.append(QStringLiteral("nom « %1 » pour « %2 »").arg(name, combo->currentText()));
                if (value != combo->currentText())
                    faults.append(QStringLiteral("valeur « %1 » pour « %2 »").arg(value, combo->currentText()));
                if (a->role() != QAccessible::ComboBox)
                    faults.append(name + QStringLiteral(" : rôle %1").arg(a->role()));
            }
        }
        QVERIFY2(pickers >= 5, qPrintable(QString::number(pickers)));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // The checksum's picker: the field, then the choice; a new choice is its new value.
        for (RowButton *b : sheet->findChildren<RowButton *>())
            if (b->accessibleName() == QStringLiteral("Sauvegarde") || b->text() == QStringLiteral("Sauvegarde"))
                b->click();
        QCoreApplication::processEvents();
        QComboBox *hash = nullptr;
        for (QComboBox *combo : sheet->findChildren<QComboBox *>())
            if (combo->accessibleName() == QStringLiteral("Empreinte"))
                hash = combo;
        QVERIFY(hash);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(hash);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Empreinte"));
        QCOMPARE(a->text(QAccessible::Value), hash->currentText());
        hash->setCurrentIndex((hash->currentIndex() + 1) % hash->count());
        QCOMPARE(a->text(QAccessible::Value), hash->currentText());
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Empreinte"));
    } else if (place == QStringLiteral("palette")) {
        // Where a screen reader listens (a platform with a bridge to one),
        // the events it is sent are caught too.
        QAccessible::setActive(true);
        const bool listened = QAccessible::isActive();
        caught().clear();
        const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(&catchEvent);
        const auto restore = qScopeGuard([before] { QAccessible::installUpdateHandler(before); });
        nav.setPaletteShown(true);
        CommandPaletteView *palette = nullptr;
        QTRY_VERIFY((palette = m_app.window->findChild<CommandPaletteView *>()) && palette->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), palette->field());
        QAccessibleInterface *list =
            findAccessible(QAccessible::queryAccessibleInterface(palette), QAccessible::List, QStringLiteral("Résultats"), true);
        QVERIFY(list);
        QVERIFY(palette->shown().size() >= 3);
        QCOMPARE(list->childCount(), int(palette->shown().size()));
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface *row = list->child(i);
            QVERIFY(row);
            QCOMPARE(row->role(), QAccessible::ListItem);
            QCOMPARE(row->text(QAccessible::Name), palette->shown().at(i).title);
            QCOMPARE(bool(row->state().selected), i == 0);
            QVERIFY(!row->state().invisible);
        }
        // Down: the second row is selected, and a screen reader is told so.
        caught().clear();
        QTest::keyClick(palette->field(), Qt::Key_Down);
        QVERIFY(list->child(1)->state().selected && !list->child(0)->state().selected);
        const std::pair<QAccessible::Event, QString> told{QAccessible::Selection, palette->shown().at(1).title};
        if (listened)
            QVERIFY2(caught().contains(told), qPrintable(QString::number(caught().size())));
        // No match: the list is empty, and both it and the field say so.
        QTest::keyClicks(palette->field(), QStringLiteral("zzqxw"));
        QTRY_COMPARE(list->childCount(), 0);
        QCOMPARE(list->text(QAccessible::Description), QStringLiteral("Aucun résultat"));
        QAccessibleInterface *field = QAccessible::queryAccessibleInterface(palette->field());
        QCOMPARE(field->text(QAccessible::Description), QStringLiteral("Aucun résultat"));
        // A match again: its row is heard.
        palette->field()->clear();
        QTest::keyClicks(palette->field(), QStringLiteral("vign"));
        QTRY_VERIFY(list->childCount() >= 1);
        QCOMPARE(field->text(QAccessible::Description), list->child(0)->text(QAccessible::Name));
        // Pressing the row runs its entry, as a click does: the clips show
        // as tiles.
        QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Clips en vignettes (grille)"));
        list->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(!nav.paletteShown());
        QTRY_COMPARE(m_app.prefs->prefs.value(QStringLiteral("browserMode")).toString(), QStringLiteral("grid"));
    } else if (place == QStringLiteral("page cachée")) {
        // The list's cells and the sidebar's, shown; then the grading page.
        ListBrowser *list = nullptr;
        QTRY_VERIFY((list = view->findChild<ListBrowser *>()) && list->isVisible());
        nav.setLeftShown(true);
        LibraryOutline *outline = nullptr;
        QTRY_VERIFY((outline = view->findChild<LibraryOutline *>()) && outline->isVisible());
        QTRY_VERIFY(list->model().rowCount() > 0);
        const auto showing = [](QAccessibleInterface *cell) { return cell && !cell->state().invisible; };
        QVERIFY(showing(cellOf(list->table(), 0, ListColumns::clip)));
        QVERIFY(outline->tree()->model()->rowCount() > 0);
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(outline->tree());
        QVERIFY(tree->childCount() > 0);
        const auto firstItem = [tree] {
            for (int i = 0; i < tree->childCount(); ++i)
                if (QAccessibleInterface *c = tree->child(i); c && c->role() != QAccessible::ColumnHeader)
                    return c;
            return static_cast<QAccessibleInterface *>(nullptr);
        };
        QVERIFY(showing(firstItem()));
        nav.setLayout(Layout::color);
        QTRY_VERIFY(!list->isVisible());
        QVERIFY2(!showing(cellOf(list->table(), 0, ListColumns::clip)), "la liste d'une page cachée");
        nav.setLeftShown(false);
        QTRY_VERIFY(!outline->isVisible());
        QVERIFY2(!showing(firstItem()), "la barre latérale cachée");
        // Shown again, they show.
        nav.setLayout(Layout::files);
        QTRY_VERIFY(list->isVisible());
        QVERIFY(showing(cellOf(list->table(), 0, ListColumns::clip)));
    } else if (place == QStringLiteral("liste fermée")) {
        nav.setOffloadShown(true);
        QDialog *sheet = nullptr;
        QTRY_VERIFY((sheet = view->openSheet()) && sheet->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QComboBox *hash = nullptr;
        for (QComboBox *combo : sheet->findChildren<QComboBox *>())
            if (combo->accessibleName() == QStringLiteral("Empreinte"))
                hash = combo;
        QVERIFY(hash && hash->isVisible());
        QAccessibleInterface *picker = QAccessible::queryAccessibleInterface(hash);
        const auto items = [picker] {
            QList<QAccessibleInterface *> out;
            for (int i = 0; i < picker->childCount(); ++i)
                if (QAccessibleInterface *c = picker->child(i); c && c->role() == QAccessible::List)
                    for (int j = 0; j < c->childCount(); ++j)
                        out.append(c->child(j));
            return out;
        };
        // Closed: no item of its list is heard as shown.
        const auto shownItems = [&] {
            QStringList shown;
            for (QAccessibleInterface *item : items())
                if (!item->state().invisible)
                    shown.append(item->text(QAccessible::Name));
            return shown;
        };
        QVERIFY(!picker->state().expanded);
        QVERIFY2(shownItems().isEmpty(), qPrintable(shownItems().join(u',')));
        // Opened by a screen reader: its items are there, shown, in a list
        // as tall as its rows; closed again, they go.
        picker->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(hash->view()->isVisible());
        QVERIFY(picker->state().expanded);
        QVERIFY2(hash->view()->height() >= hash->count() * hash->view()->sizeHintForRow(0),
                 qPrintable(QString::number(hash->view()->height())));
        QTRY_COMPARE(shownItems().size(), hash->count());
        picker->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(!hash->view()->isVisible());
        QVERIFY(!picker->state().expanded);
        QVERIFY2(shownItems().isEmpty(), qPrintable(shownItems().join(u',')));
    }
}

void TestAccessibility::areasAreHeardByTheirName_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("name");
    QTest::newRow("jobs page's run detail") << "détail de la tâche" << "Détail de la tâche";
    QTest::newRow("folder picker's list") << "sélecteur de dossier" << "Contenu du dossier";
    QTest::newRow("file picker's list") << "sélecteur de fichiers" << "Contenu du dossier";
}

// The areas a screen reader enters say what they hold: the area is heard
// by that name, and a screen reader walking down from the window it shows
// in finds it by that name.
void TestAccessibility::areasAreHeardByTheirName()
{
    QFETCH(QString, place);
    QFETCH(QString, name);
    test::CardTree card, disk;
    QWidget *area = nullptr; // the area that name is for
    QWidget *window = nullptr;
    std::unique_ptr<PickPanel> panel;
    if (place == QStringLiteral("détail de la tâche")) {
        QVERIFY(copiedToOneDisk(card, disk, 1));
        auto *screen = m_app.window->findChild<JobsScreen *>();
        QVERIFY(screen && screen->isVisible());
        RunDetail *detail = nullptr;
        QTRY_VERIFY((detail = screen->findChild<RunDetail *>()) && detail->isVisible());
        for (QScrollArea *a : screen->findChildren<QScrollArea *>())
            if (a->isAncestorOf(detail))
                area = a;
        window = m_app.window.get();
    } else {
        const PickPanelModel::Mode mode = place == QStringLiteral("sélecteur de dossier") ? PickPanelModel::Mode::folder
                                                                                          : PickPanelModel::Mode::files;
        panel = std::make_unique<PickPanel>(mode, QStringLiteral("Choisir un dossier"), QStringLiteral("Choisir"),
                                            disk.addDir(QStringLiteral("RAID")), QStringList{QStringLiteral("ale")},
                                            QString(), m_app.window.get());
        panel->open();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        area = panel->entryList();
        window = panel.get();
    }
    QVERIFY(area && area->isVisible());
    QAccessibleInterface *heard = QAccessible::queryAccessibleInterface(area);
    QCOMPARE(heard->text(QAccessible::Name), name);
    QAccessibleInterface *found = findAccessible(QAccessible::queryAccessibleInterface(window), heard->role(), name, true);
    QVERIFY2(found, qPrintable(name));
    QCOMPARE(found->object(), area);
}

RAVESK_TEST_GUI_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
