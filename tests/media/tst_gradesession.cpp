#include "FfmpegClips.h"
#include "PlayerGraph.h"
#include "TestMain.h"

#include "media/ColourMath.h"
#include "media/GradeSession.h"
#include "model/MediaSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Patches of known colour, 8-bit, and what they read as.
constexpr QRgb topPatch = 0xff8040cc;    // 128, 64, 204
constexpr QRgb bottomPatch = 0xff1a334d; // 26, 51, 77
constexpr QRgb tintedGrey = 0xff8c806e;  // a grey card under warm light

std::array<double, 3> unit(QRgb c)
{
    return {qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0};
}

QString hex(QRgb c)
{
    return QStringLiteral("0x%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0'));
}

} // namespace

class GradeSessionTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    PlayerGraph m_fx;
    // RAW frames developed by the stand-in decoder.
    std::shared_ptr<std::atomic<int>> m_rawDecodes = std::make_shared<std::atomic<int>>(0);

    // One card on the temporary folder holding every clip, and two looks.
    void buildLibrary(const QList<Look> &looks = {})
    {
        OneCardShoot shoot =
            oneCardShoot(QStringLiteral("Film"), m_dir.path(),
                         {"a.mov", "b.mov", "c.mov", "patch.mov", "grey.mov", "gone.mov", "x.braw", "y.braw", "z.r3d"});
        shoot.project().looks = looks;
        m_fx.setShoot(shoot);
    }

    Clip stored(const QString &name) const { return m_fx.stored(name); }

    void open(const QString &name) { m_fx.load(name); }

    // Waits for the clip's first frame.
    bool settle()
    {
        const PlayerModel &player = *m_fx.player;
        return QTest::qWaitFor([&] { return !player.sourceImage().isNull() || !player.errorMessage().isEmpty(); },
                               120000)
               && !player.sourceImage().isNull();
    }

    // The colour the player decoded for a uniform patch, read from one pixel
    // in its middle; within a few levels of the colour the clip was made
    // with (the decoder's RGB conversion rounds).
    std::array<double, 3> decoded(QRgb made, QPoint inside) const
    {
        const QRgb c = m_fx.player->sourceImage().pixel(inside);
        const bool near = std::abs(qRed(c) - qRed(made)) <= 3 && std::abs(qGreen(c) - qGreen(made)) <= 3
                          && std::abs(qBlue(c) - qBlue(made)) <= 3;
        if (!near)
            qWarning("decoded %x for %x", c, made);
        return near ? unit(c) : std::array<double, 3>{-1, -1, -1};
    }

    bool samplingDone()
    {
        return QTest::qWaitFor([&] { return !m_fx.grade->sampling(); }, 120000);
    }

    QStringList toastTitles() const
    {
        QStringList titles;
        for (const Toast &t : m_fx.toasts->toasts())
            titles.append(t.title);
        return titles;
    }

    QList<LogEntry> entriesAbout(const QString &text) const
    {
        QList<LogEntry> found;
        for (const LogEntry &e : m_fx.log->entries())
            if (e.text == text)
                found.append(e);
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(hasTool("ffmpeg"), "the ffmpeg tool makes the test clips");
        // Blackmagic RAW clips play, through the stand-in decoder.
        MediaSupport::setBrawAvailable(true);
        // Lossless RGB pictures: what the player decodes is the patch itself.
        const QStringList rgb = {"-c:v", "png", "-pix_fmt", "rgb24", "-color_range", "pc"};
        auto plain = [&](const QString &colour) {
            return QStringList{"-f", "lavfi", "-i", QStringLiteral("color=c=%1:size=320x180:rate=25:duration=1").arg(colour)}
                   + rgb;
        };
        const QMap<QString, QString> made = makeClips(
            m_dir.path(),
            {{"a.mov", QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=1"} + rgb},
             {"b.mov", plain("0x404040")},
             {"c.mov", plain("0xc0c0c0")},
             // The upper half in one colour, the lower half in another.
             {"patch.mov", QStringList{"-f", "lavfi", "-i",
                                       QStringLiteral("color=c=%1:size=320x90:rate=25:duration=1").arg(hex(topPatch)),
                                       "-f", "lavfi", "-i",
                                       QStringLiteral("color=c=%1:size=320x90:rate=25:duration=1").arg(hex(bottomPatch)),
                                       "-filter_complex", "[0:v][1:v]vstack=inputs=2[v]", "-map", "[v]"}
                               + rgb},
             {"grey.mov", plain(hex(tintedGrey))}});
        QCOMPARE(made.size(), 5);
    }

    void init()
    {
        // RAW clips open on a stand-in decoder giving grey frames.
        m_fx.build(PlayerGraph::greyRaw(25, m_rawDecodes));
        buildLibrary();
    }

    void cleanup() { m_fx.reset(); }

    void freshSessionIsNeutralAndAnswersPicks()
    {
        QCOMPARE(m_fx.grade->cdl(), CDL{});
        QCOMPARE(m_fx.grade->primaries(), Primaries::identity());
        QVERIFY(!m_fx.grade->lutPath());
        QCOMPARE(m_fx.grade->raw(), RawSettings{});
        QVERIFY(!m_fx.grade->editingLookID());
        QVERIFY(m_fx.grade->order().isEmpty());
        QVERIFY(!m_fx.grade->clipboard());
        QCOMPARE(m_fx.grade->commitDelayMs(), 60);
        QCOMPARE(GradeSession::defaultCommitDelayMs, 400);
        QVERIFY(m_fx.player->onPick);
        // A pick arriving after the session is gone is dropped.
        m_fx.grade.reset();
        m_fx.player->onPick(PlayerModel::PickTarget::white, 0.5, 0.5);
        QVERIFY(m_fx.log->entries().isEmpty());
    }

    // Edits on three clips with steps between them: each lands on its own
    // clip, a burst of changes makes one store change, stepping away stores
    // the pending edit at once instead of losing it.
    void editsLandOnTheirClips()
    {
        m_fx.grade->setOrder({m_fx.ids["a.mov"], m_fx.ids["b.mov"], m_fx.ids["c.mov"]});
        QSignalSpy changes(m_fx.store.get(), &LibraryStore::clipsChanged);

        // No clip on screen: nothing to preview, nothing pending.
        m_fx.grade->preview();
        QVERIFY(!m_fx.grade->commitPending());

        m_fx.grade->step(1); // no clip shown: the first one
        QCOMPARE(m_fx.player->clipIDValue(), m_fx.ids["a.mov"]);
        QCOMPARE(m_fx.nav->selectedClipIDs(), QSet<QUuid>{m_fx.ids["a.mov"]});
        for (double saturation : {0.8, 0.6, 0.5}) {
            CDL cdl = m_fx.grade->cdl();
            cdl.saturation = saturation;
            m_fx.grade->setCdl(cdl);
            m_fx.grade->preview();
        }
        QVERIFY(m_fx.grade->commitPending());
        QCOMPARE(m_fx.grade->pendingClipID(), m_fx.ids["a.mov"]);
        QCOMPARE(m_fx.player->lookName(), QStringLiteral("Édition"));
        QVERIFY(!stored("a.mov").cdl);

        // Stepping to B within the delay stores A's edit on A, once.
        m_fx.grade->step(1);
        QCOMPARE(m_fx.player->clipIDValue(), m_fx.ids["b.mov"]);
        QCOMPARE(changes.count(), 1);
        QVERIFY(stored("a.mov").cdl);
        QCOMPARE(stored("a.mov").cdl->saturation, 0.5);
        QVERIFY(!m_fx.grade->commitPending());
        // B's grade is loaded: neutral.
        QCOMPARE(m_fx.grade->cdl(), CDL{});

        CDL warm;
        warm.slope = {1.2, 1.0, 0.8};
        m_fx.grade->setCdl(warm);
        m_fx.grade->preview();
        QVERIFY(!stored("b.mov").cdl);
        QTRY_VERIFY_WITH_TIMEOUT(stored("b.mov").cdl.has_value(), 60000);
        QCOMPARE(*stored("b.mov").cdl, warm);
        QCOMPARE(changes.count(), 2);

        m_fx.grade->step(1);
        QCOMPARE(m_fx.player->clipIDValue(), m_fx.ids["c.mov"]);
        Primaries p = m_fx.grade->primaries();
        p.contrast = 1.3;
        m_fx.grade->setPrimaries(p);
        m_fx.grade->preview();
        QTRY_VERIFY_WITH_TIMEOUT(stored("c.mov").primaries.has_value(), 60000);
        QCOMPARE(stored("c.mov").primaries->contrast, 1.3);
        QVERIFY(!stored("c.mov").cdl);

        // Each clip kept only its own edit; nothing else was written.
        QCOMPARE(changes.count(), 3);
        QVERIFY(!stored("a.mov").primaries);
        QVERIFY(!stored("b.mov").primaries);
        QCOMPARE(stored("b.mov").cdl->saturation, 1.0);
        // Commits are quiet.
        QVERIFY(m_fx.log->entries().isEmpty());
        QVERIFY(m_fx.toasts->toasts().isEmpty());

        // The end of the strip: no wrap.
        m_fx.grade->step(1);
        QCOMPARE(m_fx.player->clipIDValue(), m_fx.ids["c.mov"]);
        m_fx.grade->step(-2);
        QCOMPARE(m_fx.player->clipIDValue(), m_fx.ids["a.mov"]);
        QCOMPARE(m_fx.grade->cdl().saturation, 0.5); // loaded from A
        m_fx.grade->step(-1);
        QCOMPARE(m_fx.player->clipIDValue(), m_fx.ids["a.mov"]);
    }

    void stepWithoutClipFromTheEnd()
    {
        m_fx.grade->step(-1); // empty order: nothing
        QVERIFY(!m_fx.player->clipIDValue());
        m_fx.grade->setOrder({m_fx.ids["a.mov"], m_fx.ids["b.mov"]});
        m_fx.grade->step(-1);
        QCOMPARE(m_fx.player->clipIDValue(), m_fx.ids["b.mov"]);
    }

    // Whatever moves the player to another clip stores the pending edit on
    // the clip it was made on first, never on the new one.
    void pendingEditFollowsItsClipWhenThePlayerMoves()
    {
        open("a.mov");
        CDL cdl;
        cdl.offset = {0.05, 0, 0};
        m_fx.grade->setCdl(cdl);
        m_fx.grade->preview();
        open("b.mov"); // not through the session
        QCOMPARE(stored("a.mov").cdl, std::optional<CDL>(cdl));
        QVERIFY(!m_fx.grade->commitPending());
        QTest::qWait(150);
        QVERIFY(!stored("b.mov").cdl);

        // The same clip again keeps the pending commit for it.
        m_fx.grade->preview();
        open("b.mov");
        QVERIFY(m_fx.grade->commitPending());
        m_fx.grade->flush();
        QCOMPARE(stored("b.mov").cdl, std::optional<CDL>(cdl));
    }

    // What a commit leaves to the look and what it writes on the clip.
    void commitRules()
    {
        Look plain; // a look without LUT
        plain.name = QStringLiteral("Nuit");
        plain.cdl.slope = {0.9, 0.9, 1.1};
        plain.primaries.contrast = 1.2;
        Look withLut;
        withLut.name = QStringLiteral("Kodak");
        withLut.lutPath = QStringLiteral("/luts/kodak.2383.cube");
        withLut.cdl.power = {1.1, 1.1, 1.1};
        buildLibrary({plain, withLut});
        m_fx.store->updateClip(m_fx.cardID, m_fx.ids["a.mov"], [&](Clip &c) {
            c.lookID = plain.id;
            c.cdl = plain.cdl;
        });

        // A look deleted while it is edited counts as no look; an identity
        // grade without LUT then clears the clip's look, CDL and primaries.
        open("a.mov");
        m_fx.grade->loadFromClip();
        QCOMPARE(m_fx.grade->editingLookID(), std::optional<QUuid>(plain.id));
        Project project = m_fx.store->project();
        project.looks.removeFirst();
        m_fx.store->setProject(project);
        m_fx.grade->setCdl(CDL{});
        m_fx.grade->setPrimaries(Primaries::identity());
        m_fx.grade->applyEdit({m_fx.ids["a.mov"]}, true);
        QVERIFY(!stored("a.mov").lookID);
        QVERIFY(!stored("a.mov").cdl);
        QVERIFY(!stored("a.mov").primaries);

        // The edited look with the edit's LUT and values: the clip points to
        // it and keeps nothing of its own.
        m_fx.grade->select(withLut);
        QCOMPARE(m_fx.player->lookName(), QStringLiteral("Édition"));
        m_fx.grade->flush();
        QCOMPARE(stored("a.mov").lookID, std::optional<QUuid>(withLut.id));
        QVERIFY(!stored("a.mov").cdl);
        QVERIFY(!stored("a.mov").primaries);
        // ... with its own CDL where the edit differs (identity included).
        m_fx.grade->setCdl(CDL{});
        m_fx.grade->applyEdit({m_fx.ids["a.mov"]}, true);
        QCOMPARE(stored("a.mov").cdl, std::optional<CDL>(CDL{}));

        // The LUT changed: one LUT-only look, named after the file, found
        // again by later commits; the clip keeps the edit's values.
        m_fx.grade->setLutPath(QStringLiteral("/luts/film.print.cube"));
        CDL cdl;
        cdl.saturation = 0.7;
        m_fx.grade->setCdl(cdl);
        m_fx.grade->applyEdit({m_fx.ids["a.mov"], m_fx.ids["b.mov"]}, true);
        const QList<Look> looks = m_fx.store->project().looks;
        QCOMPARE(looks.size(), 2);
        const Look &lutOnly = looks.last();
        QCOMPARE(lutOnly.name, QStringLiteral("film.print"));
        QCOMPARE(lutOnly.lutPath, m_fx.grade->lutPath());
        QCOMPARE(lutOnly.cdl, CDL{});
        QCOMPARE(lutOnly.primaries, Primaries::identity());
        for (const char *name : {"a.mov", "b.mov"}) {
            QCOMPARE(stored(name).lookID, std::optional<QUuid>(lutOnly.id));
            QCOMPARE(stored(name).cdl, std::optional<CDL>(cdl));
            // The edited look's LUT differs: its values are written even
            // when neutral.
            QCOMPARE(stored(name).primaries, std::optional<Primaries>(Primaries::identity()));
        }
        m_fx.grade->applyEdit({m_fx.ids["c.mov"]}, true);
        QCOMPARE(m_fx.store->project().looks.size(), 2);
        QCOMPARE(stored("c.mov").lookID, std::optional<QUuid>(lutOnly.id));
        // The editor's own values are not changed by a commit.
        QCOMPARE(m_fx.grade->editingLookID(), std::optional<QUuid>(withLut.id));
        QCOMPARE(m_fx.grade->cdl(), cdl);

        // Loading a clip whose look has values of its own, then changing
        // only the LUT: the LUT-only look, and the look's values on the clip.
        Look graded;
        graded.name = QStringLiteral("Jour");
        graded.cdl.slope = {1.1, 1.0, 0.9};
        graded.primaries.contrast = 1.15;
        project = m_fx.store->project();
        project.looks.append(graded);
        m_fx.store->setProject(project);
        m_fx.store->updateClip(m_fx.cardID, m_fx.ids["b.mov"], [&](Clip &c) {
            c.lookID = graded.id;
            c.cdl.reset();
            c.primaries.reset();
        });
        open("b.mov");
        m_fx.grade->loadFromClip();
        QCOMPARE(m_fx.grade->cdl(), graded.cdl);
        m_fx.grade->setLutPath(QStringLiteral("/luts/film.print.cube"));
        m_fx.grade->applyEdit({m_fx.ids["b.mov"]}, true);
        QCOMPARE(stored("b.mov").lookID, std::optional<QUuid>(lutOnly.id));
        QCOMPARE(stored("b.mov").cdl, std::optional<CDL>(graded.cdl));
        QCOMPARE(stored("b.mov").primaries, std::optional<Primaries>(graded.primaries));

        // An empty set changes nothing and says nothing; the message of a
        // commit that is not quiet counts identifiers, found or not.
        QSignalSpy changes(m_fx.store.get(), &LibraryStore::clipsChanged);
        m_fx.grade->applyEdit({}, false);
        QCOMPARE(changes.count(), 0);
        QVERIFY(m_fx.log->entries().isEmpty());
        m_fx.grade->applyEdit({m_fx.ids["c.mov"], QUuid::createUuid()}, false);
        QCOMPARE(m_fx.log->entries().size(), 1);
        QCOMPARE(m_fx.log->entries().first().text, QStringLiteral("Étalonnage appliqué à 2 plan(s)."));
        QCOMPARE(m_fx.log->entries().first().level, LogEntry::Level::info);
    }

    // RAW settings are written only while the player shows a RAW clip, and
    // only on clips of its RAW kind.
    void rawSettingsFollowTheRawKind()
    {
        m_fx.grade->setCommitDelayMs(3600 * 1000); // commits are made by flush() below
        for (const char *name : {"y.braw", "z.r3d", "b.mov"})
            m_fx.store->updateClip(m_fx.cardID, m_fx.ids[name], [](Clip &c) {
                c.raw = RawSettings{.iso = 400, .kelvin = {}, .tint = {}, .exposure = {}};
            });
        const QSet<QUuid> all = {m_fx.ids["y.braw"], m_fx.ids["z.r3d"], m_fx.ids["b.mov"]};
        RawSettings settings;
        settings.kelvin = 3200;
        settings.exposure = 0.5;

        // A clip that is not RAW on screen: no RAW settings change anywhere.
        open("a.mov");
        QVERIFY(!m_fx.player->isRaw());
        m_fx.grade->setRaw(settings);
        QCOMPARE(m_fx.grade->raw(), settings);
        QCOMPARE(m_fx.player->rawSettings(), std::optional<RawSettings>(settings));
        m_fx.grade->applyEdit(all, true);
        for (const char *name : {"y.braw", "z.r3d", "b.mov"})
            QCOMPARE(stored(name).raw->iso, std::optional<int>(400));

        // A Blackmagic RAW clip on screen: the other Blackmagic RAW clip only.
        open("x.braw");
        QVERIFY(m_fx.player->isRaw());
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx.player->sourceImage().isNull(), 60000);
        const int decodes = *m_rawDecodes;
        m_fx.grade->setRaw(settings);
        QCOMPARE(m_fx.player->rawSettings(), std::optional<RawSettings>(settings));
        QTRY_VERIFY_WITH_TIMEOUT(*m_rawDecodes > decodes, 60000); // developed again
        QCOMPARE(m_fx.grade->pendingClipID(), m_fx.ids["x.braw"]);
        m_fx.grade->flush();
        QCOMPARE(stored("x.braw").raw, std::optional<RawSettings>(settings));
        m_fx.grade->applyEdit(all, true);
        QCOMPARE(stored("y.braw").raw, std::optional<RawSettings>(settings));
        QCOMPARE(stored("z.r3d").raw->iso, std::optional<int>(400));
        QCOMPARE(stored("b.mov").raw->iso, std::optional<int>(400));
        // Settings with nothing set remove them, and reach the decoder as none.
        m_fx.grade->setRaw(RawSettings{});
        QVERIFY(!m_fx.player->rawSettings());
        m_fx.grade->flush();
        QVERIFY(!stored("x.braw").raw);
        // The pipettes read the ungraded RAW frame.
        m_fx.player->onPick(PlayerModel::PickTarget::white, 0.5, 0.5);
        QVERIFY(samplingDone());
        QVERIFY(std::abs(m_fx.grade->primaries().gain[2] - 2.55) < 1e-6);
    }

    // Copying a grade, pasting it over clips, and the looks made from it.
    void copyPasteAndLooks()
    {
        Look kodak;
        kodak.name = QStringLiteral("Kodak");
        kodak.lutPath = QStringLiteral("/luts/kodak.cube");
        kodak.cdl.slope = {1.05, 1.0, 0.95};
        buildLibrary({kodak});

        // Nothing copied: nothing pasted.
        QSignalSpy changes(m_fx.store.get(), &LibraryStore::clipsChanged);
        m_fx.grade->pasteGrade({m_fx.ids["b.mov"]});
        QCOMPARE(changes.count(), 0);

        open("a.mov");
        m_fx.grade->select(kodak);
        CDL edit = kodak.cdl;
        edit.saturation = 1.2;
        m_fx.grade->setCdl(edit);
        m_fx.grade->preview();
        m_fx.grade->copyGrade();
        QCOMPARE(m_fx.grade->clipboard(),
                 (std::optional<GradeSession::Clipboard>({edit, Primaries::identity(), kodak.lutPath})));
        QCOMPARE(m_fx.log->entries().last().text, QStringLiteral("Étalonnage copié."));
        QCOMPARE(toastTitles(), QStringList{QStringLiteral("Copié")});

        // Another clip, another grade in the editor; paste over two clips and
        // one identifier that names none.
        open("b.mov"); // stores A's pending edit on A
        QCOMPARE(stored("a.mov").lookID, std::optional<QUuid>(kodak.id));
        QCOMPARE(stored("a.mov").cdl, std::optional<CDL>(edit));
        m_fx.grade->loadFromClip();
        m_fx.grade->pasteGrade({m_fx.ids["b.mov"], m_fx.ids["c.mov"], QUuid::createUuid()});
        QCOMPARE(m_fx.grade->cdl(), edit);
        QCOMPARE(m_fx.grade->lutPath(), kodak.lutPath);
        QVERIFY(!m_fx.grade->editingLookID());
        QCOMPARE(m_fx.log->entries().last().text, QStringLiteral("Étalonnage appliqué à 3 plan(s)."));
        QCOMPARE(toastTitles().last(), QStringLiteral("Étalonnage"));
        // Pasted without the look: the look that carries the LUT alone.
        const Look lutOnly = m_fx.store->project().looks.last();
        QCOMPARE(m_fx.store->project().looks.size(), 2);
        QCOMPARE(lutOnly.name, QStringLiteral("kodak"));
        for (const char *name : {"b.mov", "c.mov"}) {
            QCOMPARE(stored(name).lookID, std::optional<QUuid>(lutOnly.id));
            QCOMPARE(stored(name).cdl, std::optional<CDL>(edit));
        }
        // The player shows the stored result.
        QCOMPARE(m_fx.player->lookName(), QStringLiteral("kodak"));

        // An empty set pastes on the clip on screen.
        m_fx.grade->setCdl(CDL{});
        m_fx.grade->pasteGrade({});
        QCOMPARE(m_fx.log->entries().last().text, QStringLiteral("Étalonnage appliqué à 1 plan(s)."));
        QCOMPARE(m_fx.grade->cdl(), edit);

        // A new look named after the clip's scene and shot, or the count.
        m_fx.store->updateClip(m_fx.cardID, m_fx.ids["b.mov"], [](Clip &c) { c.shot = QStringLiteral("4"); });
        const Look saved = m_fx.grade->saveAsLook();
        QCOMPARE(saved.name, QStringLiteral("Look 4"));
        QCOMPARE(m_fx.grade->editingLookID(), std::optional<QUuid>(saved.id));
        QCOMPARE(m_fx.store->project().looks.last(), saved);
        m_fx.store->updateClip(m_fx.cardID, m_fx.ids["b.mov"], [](Clip &c) { c.scene = QStringLiteral("12"); });
        QCOMPARE(m_fx.grade->saveAsLook().name, QStringLiteral("Look 12_4"));

        // Updating a look keeps its name and date; assigning it drops the
        // clips' own values and keeps their RAW settings.
        CDL cool;
        cool.slope = {0.9, 1.0, 1.1};
        m_fx.grade->setCdl(cool);
        m_fx.grade->updateLook(saved.id);
        const Look updated = m_fx.store->project().looks.at(2);
        QCOMPARE(updated.cdl, cool);
        QCOMPARE(updated.name, saved.name);
        QCOMPARE(updated.created, saved.created);
        m_fx.store->updateClip(m_fx.cardID, m_fx.ids["c.mov"], [](Clip &c) {
            c.raw = RawSettings{.iso = 800, .kelvin = {}, .tint = {}, .exposure = {}};
        });
        m_fx.grade->applyLook(updated, {m_fx.ids["b.mov"], m_fx.ids["c.mov"]});
        for (const char *name : {"b.mov", "c.mov"}) {
            QCOMPARE(stored(name).lookID, std::optional<QUuid>(updated.id));
            QVERIFY(!stored(name).cdl);
            QVERIFY(!stored(name).primaries);
        }
        QCOMPARE(stored("c.mov").raw->iso, std::optional<int>(800));
        QCOMPARE(m_fx.player->lookName(), updated.name);
    }

    void sampledAverage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<double>("red");   // expected mean of the column ramp
        QTest::addColumn<double>("green"); // expected mean of the row ramp
        // The ramps read x / W and y / H at the pixels' centres, so a square
        // centred on (u, v) averages (u, v) wherever it lies inside.
        QTest::newRow("1080p centre: a 12.96-pixel square") << QSize(1920, 1080) << QPointF(0.5, 0.5) << 0.5 << 0.5;
        QTest::newRow("1080p upper left, counted from the top")
            << QSize(1920, 1080) << QPointF(0.25, 0.1) << 0.25 << 0.1;
        // Pixels 0 to 5 whole, pixel 6 for 0.48 of its width.
        QTest::newRow("the corner: the quarter inside")
            << QSize(1920, 1080) << QPointF(0, 0) << (18 + 6.5 * 0.48) / 6.48 / 1920 << (18 + 6.5 * 0.48) / 6.48 / 1080;
        QTest::newRow("200x100: a 4-pixel square") << QSize(200, 100) << QPointF(0.5, 0.3) << 0.5 << 0.3;
        QTest::newRow("200x100 corner: 2 pixels of the square inside")
            << QSize(200, 100) << QPointF(1, 1) << 199.0 / 200 << 99.0 / 100;
    }

    void sampledAverage()
    {
        QFETCH(QSize, size);
        QFETCH(QPointF, point);
        QFETCH(double, red);
        QFETCH(double, green);
        QImage image(size, QImage::Format_RGBA32FPx4);
        for (int y = 0; y < size.height(); ++y) {
            float *line = reinterpret_cast<float *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                line[4 * x] = (x + 0.5f) / size.width();
                line[4 * x + 1] = (y + 0.5f) / size.height();
                line[4 * x + 2] = 0.25f;
                line[4 * x + 3] = 1;
            }
        }
        const auto mean = GradeSession::average(image, point);
        QVERIFY(mean);
        QVERIFY2(std::abs((*mean)[0] - red) < 1e-5, qPrintable(QString::number((*mean)[0], 'g', 8)));
        QVERIFY2(std::abs((*mean)[1] - green) < 1e-5, qPrintable(QString::number((*mean)[1], 'g', 8)));
        QVERIFY(std::abs((*mean)[2] - 0.25) < 1e-6);
    }

    void sampledAverageEdges()
    {
        // Outside by more than half a side: nothing; an empty image: nothing.
        QImage grey(200, 100, QImage::Format_RGB32);
        grey.fill(qRgb(128, 128, 128));
        QVERIFY(!GradeSession::average(grey, QPointF(1.011, 0.5)));
        QVERIFY(!GradeSession::average(grey, QPointF(0.5, -0.021)));
        QVERIFY(!GradeSession::average(QImage()));
        QVERIFY(GradeSession::average(grey, QPointF(1.009, 0.5)));
        // Stored values, no conversion: 8-bit grey 128 is 128 / 255.
        const auto mean = GradeSession::average(grey);
        QVERIFY(mean);
        QVERIFY(std::abs((*mean)[0] - 128 / 255.0) < 1e-6);
        // Floating-point values above 1 come back as 1, negative ones as 0,
        // and what is not a number counts as 0.
        QImage hdr(64, 64, QImage::Format_RGBA32FPx4);
        for (int y = 0; y < 64; ++y) {
            float *line = reinterpret_cast<float *>(hdr.scanLine(y));
            for (int x = 0; x < 64; ++x) {
                line[4 * x] = 3.0f;
                line[4 * x + 1] = -0.5f;
                line[4 * x + 2] = x < 32 ? std::nanf("") : 0.5f;
                line[4 * x + 3] = 1;
            }
        }
        QCOMPARE(*GradeSession::average(hdr), (std::array<double, 3>{1.0, 0.0, 0.25}));
    }

    void arming()
    {
        QSignalSpy spy(m_fx.player.get(), &PlayerModel::pickerChanged);
        m_fx.grade->startPick(PlayerModel::PickTarget::white);
        QCOMPARE(m_fx.player->picker(), std::optional(PlayerModel::PickTarget::white));
        m_fx.grade->startPick(PlayerModel::PickTarget::black);
        QCOMPARE(m_fx.player->picker(), std::optional(PlayerModel::PickTarget::black));
        m_fx.grade->startPick(PlayerModel::PickTarget::black);
        QVERIFY(!m_fx.player->picker());
        QCOMPARE(spy.count(), 3);
    }

    // Each pipette on the real player's frame of two known patches, the
    // upper one and the lower one told apart by where the user clicked
    // (from the top of the picture).
    void pipettes_data()
    {
        QTest::addColumn<bool>("white");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("masterLift");
        QTest::addColumn<double>("masterGain");
        QTest::addColumn<double>("lumMix");
        QTest::addColumn<double>("slope"); // of the session's CDL, all channels

        QTest::newRow("white on the upper patch") << true << 0.25 << 0.0 << 1.0 << 100.0 << 1.0;
        QTest::newRow("black on the lower patch") << false << 0.75 << 0.0 << 1.0 << 100.0 << 1.0;
        QTest::newRow("white on the lower patch, master gain 2") << true << 0.75 << 0.0 << 2.0 << 100.0 << 1.0;
        QTest::newRow("white with master lift, lumMix 50") << true << 0.25 << 0.1 << 1.5 << 50.0 << 1.0;
        QTest::newRow("black with master lift") << false << 0.75 << 0.05 << 1.0 << 100.0 << 1.0;
        QTest::newRow("lumMix 0: the master plays no part") << false << 0.25 << 0.3 << 3.0 << 0.0 << 1.0;
        QTest::newRow("through the CDL") << true << 0.75 << 0.0 << 1.0 << 100.0 << 1.5;
    }

    void pipettes()
    {
        QFETCH(bool, white);
        QFETCH(double, y);
        QFETCH(double, masterLift);
        QFETCH(double, masterGain);
        QFETCH(double, lumMix);
        QFETCH(double, slope);

        open("patch.mov");
        QVERIFY(settle());
        CDL cdl;
        cdl.slope = {slope, slope, slope};
        m_fx.grade->setCdl(cdl);
        Primaries p = Primaries::identity();
        p.lift[0] = masterLift;
        p.gain[0] = masterGain;
        p.lumMix = lumMix;
        m_fx.grade->setPrimaries(p);

        m_fx.grade->setCommitDelayMs(3600 * 1000); // the commit is checked below, not waited for
        m_fx.player->onPick(white ? PlayerModel::PickTarget::white : PlayerModel::PickTarget::black, 0.5, y);
        QVERIFY(samplingDone());

        // The values computed from the patch's own colour.
        const std::array<double, 3> patch =
            y < 0.5 ? decoded(topPatch, QPoint(100, 20)) : decoded(bottomPatch, QPoint(200, 160));
        const double w = lumMix / 100;
        Primaries result = m_fx.grade->primaries();
        for (int c = 1; c <= 3; ++c) {
            const double s = std::min(patch[c - 1] * slope, 1.0);
            double expected;
            if (white) {
                const double v = w * masterLift + (1 - w * masterLift) * s;
                expected = std::min(1 / std::max(v, 0.02) / std::max(w * (masterGain - 1) + 1, 0.05), 4.0);
                QVERIFY2(std::abs(result.gain[c] - expected) < 1e-4,
                         qPrintable(QStringLiteral("gain %1: %2, expected %3").arg(c).arg(result.gain[c]).arg(expected)));
                QCOMPARE(result.lift[c], 0.0);
            } else {
                expected = std::clamp(-s / std::max(1 - s, 0.02) - w * masterLift, -1.0, 1.0);
                QVERIFY2(std::abs(result.lift[c] - expected) < 1e-4,
                         qPrintable(QStringLiteral("lift %1: %2, expected %3").arg(c).arg(result.lift[c]).arg(expected)));
                QCOMPARE(result.gain[c], 1.0);
            }
        }
        // The master values and the rest are untouched.
        QCOMPARE(result.lift[0], masterLift);
        QCOMPARE(result.gain[0], masterGain);
        QCOMPARE(result.lumMix, lumMix);
        // Previewed and committed like any other edit.
        QCOMPARE(m_fx.player->lookName(), QStringLiteral("Édition"));
        QCOMPARE(m_fx.grade->pendingClipID(), m_fx.ids["patch.mov"]);
        QVERIFY(!stored("patch.mov").primaries);
        m_fx.grade->flush();
        QCOMPARE(stored("patch.mov").primaries, std::optional<Primaries>(result));
    }

    // The automatic balance on a grey card under warm light: the graded
    // picture the player shows comes out neutral.
    void autoBalanceNeutralisesATintedGreyCard()
    {
        open("grey.mov");
        QVERIFY(settle());
        m_fx.grade->autoBalance();
        QVERIFY(samplingDone());
        const std::array<double, 3> grey = decoded(tintedGrey, QPoint(160, 90));
        const double mean = (grey[0] + grey[1] + grey[2]) / 3;
        for (int c = 1; c <= 3; ++c)
            QVERIFY(std::abs(m_fx.grade->primaries().gain[c] - mean / grey[c - 1]) < 1e-6);
        QCOMPARE(m_fx.grade->primaries().gain[0], 1.0);
        QCOMPARE(m_fx.grade->primaries().lift, (Primaries::identity().lift));

        // The picture on screen: red, green and blue within 1.5 of 255 of
        // one another (the baked look's lattice and 8-bit rounding), where
        // the card differed by 30.
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx.player->currentFrame().isNull(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto shown = GradeSession::average(m_fx.player->currentFrame());
                return shown && std::max({(*shown)[0], (*shown)[1], (*shown)[2]})
                                        - std::min({(*shown)[0], (*shown)[1], (*shown)[2]})
                                    < 1.5 / 255;
            }(),
            60000);
        const auto shown = *GradeSession::average(m_fx.player->currentFrame());
        QVERIFY(std::abs(shown[1] - mean) < 2.0 / 255);
    }

    // A pipette whose frame comes back after the user moved to another clip
    // writes nothing, neither in the editor nor on the new clip.
    void lateResultIsDropped()
    {
        open("patch.mov");
        QVERIFY(settle());
        m_fx.grade->setOrder({m_fx.ids["patch.mov"], m_fx.ids["grey.mov"]});
        QSignalSpy changes(m_fx.store.get(), &LibraryStore::clipsChanged);
        m_fx.player->onPick(PlayerModel::PickTarget::white, 0.5, 0.25);
        m_fx.grade->autoBalance();
        QVERIFY(m_fx.grade->sampling());
        m_fx.grade->step(1);
        QVERIFY(samplingDone());
        QCOMPARE(m_fx.grade->primaries(), Primaries::identity());
        QVERIFY(!m_fx.grade->commitPending());
        QTest::qWait(150);
        QCOMPARE(changes.count(), 0);
        QVERIFY(!stored("grey.mov").primaries);
        QVERIFY(m_fx.log->entries().isEmpty());

        // A clip's first frame not yet decoded: the pick waits for it.
        open("patch.mov");
        QVERIFY(m_fx.player->sourceImage().isNull());
        m_fx.player->onPick(PlayerModel::PickTarget::white, 0.5, 0.25);
        QVERIFY(samplingDone());
        const std::array<double, 3> patch = decoded(topPatch, QPoint(100, 20));
        QVERIFY(std::abs(m_fx.grade->primaries().gain[3] - 1 / patch[2]) < 1e-6);
    }

    void noImage()
    {
        // A clip whose file cannot be read.
        open("gone.mov");
        m_fx.player->onPick(PlayerModel::PickTarget::black, 0.5, 0.5);
        QVERIFY(samplingDone());
        QCOMPARE(entriesAbout(QStringLiteral("Pipette : image indisponible.")).size(), 1);
        QCOMPARE(entriesAbout(QStringLiteral("Pipette : image indisponible.")).first().level, LogEntry::Level::warn);
        m_fx.grade->autoBalance();
        QVERIFY(samplingDone());
        QCOMPARE(entriesAbout(QStringLiteral("Équilibre automatique : image indisponible.")).size(), 1);
        // A point outside the picture.
        open("patch.mov");
        QVERIFY(settle());
        m_fx.player->onPick(PlayerModel::PickTarget::white, 1.5, 0.5);
        QVERIFY(samplingDone());
        QCOMPARE(entriesAbout(QStringLiteral("Pipette : image indisponible.")).size(), 2);
        QCOMPARE(m_fx.grade->primaries(), Primaries::identity());
        QVERIFY(!m_fx.grade->commitPending());
        // No toast for any of them.
        QVERIFY(m_fx.toasts->toasts().isEmpty());
    }
};

RAVESK_TEST_MAIN(GradeSessionTest)
#include "tst_gradesession.moc"
