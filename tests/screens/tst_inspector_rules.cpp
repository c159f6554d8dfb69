/*
 * Runs Qt Test cases that build small in-memory libraries by file name, call the inspector's rule
 * functions or its edit objects, and compare the rows, texts and stored clips that come back.
 * Store, navigation and player are rebuilt around each case, so no case depends on what another
 * left. Edits go in through InspectorEdits or QuickEntry and are checked by reading the clip again
 * from the store, not from the references resolved earlier. The expected texts are the French
 * interface strings, so rewording the interface means changing them here too.
 */
#include "GuiTestMain.h"
#include "InspectorFixture.h"

#include "ui/VN.h"
#include "media/PlayerModel.h"
#include "model/Navigation.h"
#include "screens/library/InspectorEdits.h"
#include "screens/library/InspectorRules.h"
#include "screens/library/QuickEntry.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ravesk;
using namespace ravesk::InspectorRules;
using namespace ravesk::test;

// The inspector's rules over a real library store: which clips it shows and
// in which order, what several clips show, what each edit writes and to
// which clips, the quick entry's numbering and the files tab's copy states.
class TestInspectorRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around each test function, and around each row of a
    // data-driven one, so ten rows mean ten fresh stores.
    void init();
    void cleanup();

    // Qt Test pairs a slot with its rows by name: plainOrder_data feeds plainOrder. Renaming one
    // without the other leaves the test without its data.
    void plainOrder_data();
    void plainOrder();
    void refsResolveAndSortByName();
    void commonTellsThreeCasesApart();
    void mediaRows_data();
    void mediaRows();
    void securityAndCardRows();
    void cameraMetadata();
    void nextTakeNumber_data();
    void nextTakeNumber();
    void plusOneNumbersTheNextClipOfTheCard();
    void editsGoToEveryShownClip();
    void addingACustomField();
    void quickEntryOrderAndTakes();
    void quickEntryOnlyEmpty();
    void quickEntrySourceOfClips();
    void filesTabCopies();
    void filesTabRecords();
    void looks();

private:
    // Gives the value of the first row with this key, or the marker "<absent>" when there is none.
    // The data tables use the same marker as an expected value, so a missing row can be told from
    // a row showing a dash.
    QString text(const QList<InfoRow> &rows, const QString &key) const;
    bool has(const QList<InfoRow> &rows, const QString &key) const;

    // The edit objects under test are built on these from locals of the test functions, so they
    // are gone before cleanup releases the models.
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<Navigation> m_nav;
    std::unique_ptr<PlayerModel> m_player;
};

void TestInspectorRules::init()
{
    // The support folder is emptied before the store is constructed, so that files from an earlier
    // case are not there when it starts.
    QDir(AppPaths::support()).removeRecursively();
    m_store = std::make_unique<LibraryStore>();
    m_nav = std::make_unique<Navigation>();
    m_player = std::make_unique<PlayerModel>();
}

void TestInspectorRules::cleanup()
{
    // Released in the reverse order of init, the store last.
    m_player.reset();
    m_nav.reset();
    m_store.reset();
}

QString TestInspectorRules::text(const QList<InfoRow> &rows, const QString &key) const
{
    // The first match wins. Keys can repeat, as "Motif" does on a card with several reasons, so
    // later ones have to be reached by index.
    for (const InfoRow &row : rows)
        if (row.key == key)
            return row.value;
    return QStringLiteral("<absent>");
}

bool TestInspectorRules::has(const QList<InfoRow> &rows, const QString &key) const
{
    // Works through the marker of text(), so a row whose real value was "<absent>" would count as
    // missing.
    return text(rows, key) != QStringLiteral("<absent>");
}

void TestInspectorRules::plainOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("less");
    // Code points decide: B is U+0042 and a is U+0061, so capitals come before small letters
    // whatever the alphabet says.
    QTest::newRow("upper before lower") << "B.mov" << "a.mov" << true;
    // The second characters settle it, 1 against 9, so A010 comes before A9; a natural order would
    // read 10 and 9 and give the reverse.
    QTest::newRow("digits not natural") << "A010.mov" << "A9.mov" << true;
    // The comparison has to be strict: a sort needs "less" to be false for equal items.
    QTest::newRow("equal") << "a" << "a" << false;
    QTest::newRow("prefix first") << "A" << "A0" << true;
    // Composed and decomposed é are the same text.
    QTest::newRow("canonical") << QStringLiteral("e\u0301") << QStringLiteral("\u00e9") << false;
    // A scalar above the basic plane sorts after U+FFxx, unlike UTF-16 units.
    QTest::newRow("astral after private use") << QStringLiteral("\uFF01") << QString::fromUcs4(U"\U0001F600") << true;
}

void TestInspectorRules::plainOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, less);
    // The last two rows fail under a comparison of raw UTF-16 units. Decomposed é starts with
    // U+0065, below U+00E9, and would give true; U+1F600 starts with the surrogate D83D, below
    // FF01, and would give false.
    QCOMPARE(plainLess(a, b), less);
}

void TestInspectorRules::refsResolveAndSortByName()
{
    // Each list of names becomes the clips of a card of its own, so this library has one card of
    // three clips and one of four.
    m_store->setLibrary(inspectorLibrary({"b.mov", "A.mov", "a.mov"}, {"C1.mov", "C2.mov", "C3.mov", "C4.mov"}));
    const QUuid gone = QUuid::createUuid();
    // A QSet has no defined iteration order, so the sorted names below can only come from
    // inspectorRefs. The fourth identifier belongs to no clip and must drop out without leaving a
    // gap.
    QSet<QUuid> ids{idOf(*m_store, "b.mov"), idOf(*m_store, "A.mov"), idOf(*m_store, "a.mov"), gone};
    QList<QString> names;
    for (const ClipRef &ref : inspectorRefs(*m_store, ids))
        names.append(ref.clip.fileName);
    QCOMPARE(names, (QList<QString>{"A.mov", "a.mov", "b.mov"}));

    // Nothing that resolves: nothing to show.
    QVERIFY(inspectorRefs(*m_store, QSet<QUuid>{gone}).isEmpty());

    // A large selection takes the single walk; same answer, another
    // production's clip is not found.
    Library lib = m_store->library();
    // A second production with one clip, appended after the one that is open. Its clip exists in
    // the library, so only the limit to the current production can keep it out.
    Project other;
    ShootDay day;
    CardOffload card;
    card.clips = {namedClip(QStringLiteral("Z.mov"))};
    day.cards = {card};
    other.days = {day};
    lib.projects.append(other);
    m_store->setLibrary(lib);
    QSet<QUuid> many;
    for (const ClipRef &ref : m_store->clipRefs(LibraryScope()))
        many.insert(ref.clip.id);
    // The copy of the clip made into the library keeps the identifier of this local one, so the
    // identifier asked for really exists in the other production.
    many.insert(card.clips.first().id);
    const QList<ClipRef> refs = inspectorRefs(*m_store, many);
    // Eight identifiers go in, 3 + 4 from the open production and one from the other, and seven
    // references come out.
    QCOMPARE(refs.size(), 7);
    QCOMPARE(refs.first().clip.fileName, QStringLiteral("A.mov"));
    QCOMPARE(refs.last().clip.fileName, QStringLiteral("b.mov"));
    // The banner warns that an edit reaches several clips; with a single clip there is nothing to
    // warn about and the text is empty.
    QCOMPARE(bannerText(3), QStringLiteral("3 clips : les modifications s'appliquent à tous."));
    QVERIFY(bannerText(1).isEmpty());
}

void TestInspectorRules::commonTellsThreeCasesApart()
{
    m_store->setLibrary(inspectorLibrary({"a.mov", "b.mov"}));
    QList<ClipRef> refs = m_store->clipRefs(LibraryScope());
    // The codec is itself optional, so common() returns an optional inside an optional. The outer
    // one is empty when there is no clip or the clips disagree; the inner one is empty when they
    // agree on having no codec.
    auto codec = [](const Clip &c) { return c.codec; };
    QVERIFY(!common(QList<ClipRef>{}, codec));
    // Every clip lacks it: a present empty value.
    QVERIFY(common(refs, codec).has_value());
    QVERIFY(!common(refs, codec)->has_value());
    // Only some have it: none.
    refs[0].clip.codec = QStringLiteral("ProRes");
    // A value on one clip and none on the other is a disagreement, so the outer level is empty and
    // the interface can't pass ProRes off as shared.
    QVERIFY(!common(refs, codec));
    refs[1].clip.codec = QStringLiteral("ProRes");
    // The two stars undo the two levels: the first reaches the agreed value, the second the codec
    // inside it.
    QCOMPARE(**common(refs, codec), QStringLiteral("ProRes"));
}

void TestInspectorRules::mediaRows_data()
{
    // Each row of this table checks one key twice: on a.mov alone and on a.mov with b.mov. The
    // values follow from which fields mediaRows() leaves unset on b.mov.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("one");     // one clip, the first
    QTest::addColumn<QString>("several"); // both clips
    QTest::newRow("file") << "Fichier" << "a.mov" << "2 clips";
    // b.mov has no codec, and a missing value counts as a different one rather than being ignored.
    QTest::newRow("codec one missing") << "Codec" << "ProRes" << "Plusieurs valeurs";
    QTest::newRow("resolution shared") << "Résolution" << "1920×1080" << "1920×1080";
    QTest::newRow("rate") << "Cadence" << "25 i/s" << "Plusieurs valeurs";
    // Unlike the codec, a missing duration is skipped: 10 s plus nothing stays 10 s. One clip
    // shows hours, minutes, seconds and frames, the sum only whole seconds, as a total over
    // different rates has no frame count.
    QTest::newRow("duration sums skipping missing") << "Durée" << "00:00:10:00" << "00:00:10";
    // A single clip keeps the row with a dash, while several clips lose the row altogether. The
    // end timecode, the audio tracks and the segments below also go when several clips are shown.
    QTest::newRow("no timecode") << "TC début" << "—" << "<absent>";
    QTest::newRow("no end without start") << "TC fin" << "—" << "<absent>";
    QTest::newRow("audio") << "Pistes audio" << "2" << "<absent>";
    QTest::newRow("segments") << "Segments" << "3 fichiers" << "<absent>";
    // Units are decimal, with a French comma: 1,500,000 bytes is 1,5 Mo, and two such files add up
    // to 3 Mo.
    QTest::newRow("size") << "Taille" << "1,5 Mo" << "3 Mo";
}

void TestInspectorRules::mediaRows()
{
    QFETCH(QString, key);
    QFETCH(QString, one);
    QFETCH(QString, several);
    m_store->setLibrary(inspectorLibrary({"a.mov", "b.mov"}));
    changeClip(*m_store, "a.mov", [](Clip &c) {
        c.codec = QStringLiteral("ProRes");
        c.width = 1920;
        c.height = 1080;
        c.fps = 25;
        c.duration = 10;
        c.audioChannels = 2;
        c.segments = 3;
        c.size = 1'500'000;
    });
    // Codec, rate, duration, audio and segments stay unset here on purpose; the "several" column
    // rests on these gaps.
    changeClip(*m_store, "b.mov", [](Clip &c) {
        c.width = 1920;
        c.height = 1080;
        c.size = 1'500'000;
    });
    // inspectorRefs sorts by name, so both.first() is a.mov although the set has no order. The
    // "one" column depends on that.
    const QList<ClipRef> both = inspectorRefs(*m_store, QSet<QUuid>{idOf(*m_store, "a.mov"), idOf(*m_store, "b.mov")});
    // The namespace has to be written out: inside this class the plain name finds the test slot
    // mediaRows() first and hides the rule function.
    QCOMPARE(text(InspectorRules::mediaRows({both.first()}), key), one);
    QCOMPARE(text(InspectorRules::mediaRows(both), key), several);
}

void TestInspectorRules::securityAndCardRows()
{
    // Two clips share the first card and the third sits on the second, which is what the card
    // section's condition needs to be tried both ways.
    m_store->setLibrary(inspectorLibrary({"a.mov", "b.mov"}, {"c.mov"}));
    changeClip(*m_store, "a.mov", [](Clip &c) {
        c.verifiedCopies = 1;
        c.sourceVerified = true;
        c.hash = QStringLiteral("0123abcd");
    });
    changeClip(*m_store, "b.mov", [](Clip &c) { c.verifiedCopies = 2; });
    changeCard(*m_store, "a.mov", [](CardOffload &card) {
        card.algorithm = HashAlgorithm::md5;
        card.status = CardStatus::failed;
        card.cameraKind = QStringLiteral("ARRI");
    });
    const ClipRef a = clipNamed(*m_store, "a.mov"), b = clipNamed(*m_store, "b.mov"), c = clipNamed(*m_store, "c.mov");
    const std::optional<CardOffload> cardA = m_store->card(a.cardID);

    // The 2 is the number of copies wanted. a.mov has one verified copy, so it reads 1 / 2 in
    // amber; b.mov has two and turns lime.
    QList<InfoRow> rows = securityRows({a}, 2, cardA);
    QCOMPARE(rows.at(0).value, QStringLiteral("1 / 2"));
    QCOMPARE(rows.at(0).color, VN::amber);
    QCOMPARE(text(rows, "Source relue"), QStringLiteral("Oui"));
    // The algorithm recorded on the card, not the production's.
    QCOMPARE(text(rows, "Empreinte"), QStringLiteral("MD5 0123abcd"));
    // With no hash there is nothing to label, so the row shows a dash and not a bare algorithm
    // name.
    QCOMPARE(text(securityRows({b}, 2, cardA), "Empreinte"), QStringLiteral("—"));
    QCOMPARE(securityRows({b}, 2, cardA).at(0).color, VN::lime);
    QCOMPARE(text(securityRows({b}, 2, cardA), "Source relue"), QStringLiteral("Non"));
    rows = securityRows({a, b}, 2, cardA);
    // The clips have 1 and 2 verified copies and the pair shows 1 / 2, so the complete clip
    // doesn't hide the one still short.
    QCOMPARE(text(rows, "Copies vérifiées"), QStringLiteral("1 / 2"));
    QCOMPARE(text(rows, "Source relue"), QStringLiteral("Plusieurs valeurs"));
    // A hash identifies the content of one clip, so the row disappears for several instead of
    // reading "Plusieurs valeurs".
    QVERIFY(!has(rows, "Empreinte"));

    // The section needs clips that share one card, and the card itself: a clip from another card
    // or an empty card is enough to hide it.
    QVERIFY(showsCardSection({a, b}, cardA));
    QVERIFY(!showsCardSection({a, c}, cardA));
    QVERIFY(!showsCardSection({a}, std::nullopt));
    rows = cardRows(*cardA);
    // The camera row joins the card's letter and the camera kind with a dot; the second card has
    // no kind and shows its letter B alone.
    QCOMPARE(text(rows, "Caméra"), QStringLiteral("A · ARRI"));
    QCOMPARE(text(rows, "Statut"), QStringLiteral("Échec"));
    // Colours are read by position, so the status must stay the fourth row. A row inserted before
    // it breaks this check and the ones on the reasons below.
    QCOMPARE(rows.at(3).color, VN::coral);
    QCOMPARE(text(rows, "Terminé"), QStringLiteral("—"));
    QVERIFY(!has(rows, "Motif"));
    QCOMPARE(text(cardRows(*m_store->card(c.cardID)), "Caméra"), QStringLiteral("B"));
    // Why the card is to review, after its status: the first four, then
    // where the others are.
    const QStringList reasons{"2 copies sur un seul disque : RAID et NAV", "b", "c", "d", "e", "f"};
    rows = cardRows(*cardA, reasons);
    QCOMPARE(rows.at(4).key, QStringLiteral("Motif"));
    QCOMPARE(rows.at(4).value, reasons.first());
    QCOMPARE(rows.at(4).color, VN::amber);
    // Six reasons: the first four take rows 4 to 7, row 8 counts the 6 - 4 = 2 left, and the end
    // date moves from row 4 to row 9.
    QCOMPARE(rows.at(8).value, QStringLiteral("… et 2 autre(s), dans la vue Tâches"));
    QCOMPARE(rows.at(9).key, QStringLiteral("Terminé"));
}

void TestInspectorRules::cameraMetadata()
{
    // Only keys outside the table: no known rows, the others sorted in plain
    // order with spaces for underscores.
    CameraRows rows = cameraRows({{"sensor_area", "x"}, {"Lens_serial", "1"}, {"a_b_c", "2"}});
    QVERIFY(rows.known.isEmpty());
    // The capital L sorts before the small a and s, as in plainLess. Only underscores change; the
    // case of the key is kept.
    QCOMPARE(rows.others, (Pairs{{"Lens serial", "1"}, {"a b c", "2"}, {"sensor area", "x"}}));
    // The second argument says whether the fold is open: closed, the title gives the number of
    // hidden fields, open, it offers to hide them and needs no number.
    QCOMPARE(foldTitle(rows.others.size(), false), QStringLiteral("Voir les 3 autres champs"));
    QCOMPARE(foldTitle(rows.others.size(), true), QStringLiteral("Masquer les autres champs"));
    // One other field: said in the singular.
    QCOMPARE(foldTitle(1, false), QStringLiteral("Voir l'autre champ"));
    QCOMPARE(foldTitle(2, false), QStringLiteral("Voir les 2 autres champs"));

    // Known keys follow the table, whatever the map's order; matched
    // exactly (ISO in capitals is another key).
    rows = cameraRows({{"iso", "800"}, {"camera_type", "URSA"}, {"ISO", "400"}});
    // The map holds iso, camera_type and ISO. The first two get their labels in table order,
    // camera first, and the third falls through to the other fields under its own name.
    QCOMPARE(rows.known, (Pairs{{"Caméra", "URSA"}, {"ISO", "800"}}));
    QCOMPARE(rows.others, (Pairs{{"ISO", "400"}}));
    // Pins the size of the label table, so adding or dropping a known key has to be done here as
    // well.
    QCOMPARE(brawLabels().size(), 26);
    QVERIFY(cameraRows({{"firmware_version", "8.1"}}).others.isEmpty());
}

void TestInspectorRules::nextTakeNumber_data()
{
    QTest::addColumn<QString>("take");
    QTest::addColumn<QString>("next");
    QTest::newRow("number") << "7" << "8";
    // A take that isn't a whole number from end to end starts again at 1. The same holds below for
    // letters, a trailing letter, a leading space and a lone sign.
    QTest::newRow("empty") << "" << "1";
    QTest::newRow("letter") << "A" << "1";
    QTest::newRow("trailing letter") << "7b" << "1";
    // The number is read and written anew, so the padding is lost: 007 becomes 8, not 008.
    QTest::newRow("leading zeros") << "007" << "8";
    // Signs are accepted as part of the number, so -1 goes to 0 and +5 to 6, without its plus.
    QTest::newRow("negative") << "-1" << "0";
    QTest::newRow("plus sign") << "+5" << "6";
    QTest::newRow("space") << " 7" << "1";
    QTest::newRow("sign alone") << "-" << "1";
    // Twenty digits don't fit a signed 64-bit integer, so this counts as no number at all and
    // gives 1.
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << "1";
    // The largest signed 64-bit value still parses, and adding one must not overflow: the result
    // is the next number up, not a negative one.
    QTest::newRow("largest") << "9223372036854775807" << "9223372036854775808";
    // U+0667 is a decimal digit seven in Unicode, yet only ASCII digits count, so the result is 1
    // and not 8.
    QTest::newRow("arabic-indic digits") << QStringLiteral("\u0667") << "1";
}

void TestInspectorRules::nextTakeNumber()
{
    QFETCH(QString, take);
    QFETCH(QString, next);
    QCOMPARE(InspectorRules::nextTake(take), next);
}

void TestInspectorRules::plusOneNumbersTheNextClipOfTheCard()
{
    // B01 sits on a second card so that the last part can show the search for a next clip stopping
    // at the end of A04's card.
    m_store->setLibrary(inspectorLibrary({"A01.mov", "A02.mov", "A03.mov", "A04.mov"}, {"B01.mov"}));
    changeClip(*m_store, "A01.mov", [](Clip &c) {
        c.scene = QStringLiteral("12");
        c.shot = QStringLiteral("1");
        c.take = QStringLiteral("5");
    });
    changeClip(*m_store, "A02.mov", [](Clip &c) {
        c.scene = QStringLiteral("12");
        c.shot = QStringLiteral("2");
        c.take = QStringLiteral("7");
    });
    // A03 has a shot but no scene, which lets one call show both cases: an empty field is filled
    // from the reference, a filled one is kept.
    changeClip(*m_store, "A03.mov", [](Clip &c) { c.shot = QStringLiteral("3"); });
    InspectorEdits edits(*m_store, *m_nav, *m_player);

    // Three clips shown: the reference is the one whose name sorts last
    // (A02), whatever the selection's order.
    m_nav->setSelectedClipIDs(QSet<QUuid>{idOf(*m_store, "A02.mov"), idOf(*m_store, "A01.mov")});
    // A01 has take 5 and A02 take 7. A02 sorts last, so the clip after it on the card, A03, gets 7
    // + 1 = 8; starting from A01 would have written 6 to A02.
    QVERIFY(edits.nextTake(inspectorRefs(*m_store, m_nav->selectedClipIDs())));
    const Clip next = clipOf(*m_store, "A03.mov");
    QCOMPARE(next.scene, QStringLiteral("12")); // taken from A02
    QCOMPARE(next.shot, QStringLiteral("3"));   // its own kept
    QCOMPARE(next.take, QStringLiteral("8"));
    // The selection moves on to the clip just numbered, so that repeated calls walk through the
    // card one clip at a time.
    QCOMPARE(inspectorRefs(*m_store, m_nav->selectedClipIDs()).size(), 1);
    QCOMPARE(inspectorRefs(*m_store, m_nav->selectedClipIDs()).first().clip.id, next.id);
    // No clip in the player: the player stays empty.
    QVERIFY(!m_player->hasClip());
    QVERIFY(!m_player->clipIDValue());

    // The last clip of its card: the next card is never looked into.
    m_nav->setSelectedClipIDs(QSet<QUuid>{idOf(*m_store, "A04.mov")});
    // The spy is attached after the setup edits, so its count covers only what nextTake() does.
    QSignalSpy changes(m_store.get(), &LibraryStore::clipsChanged);
    QVERIFY(!edits.nextTake(inspectorRefs(*m_store, m_nav->selectedClipIDs())));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(m_nav->selectedClipIDs().size(), 1);
    QVERIFY(m_nav->selectedClipIDs().contains(idOf(*m_store, "A04.mov")));

    // The card gone: nothing.
    const QList<ClipRef> stale = inspectorRefs(*m_store, QSet<QUuid>{idOf(*m_store, "A01.mov")});
    // The references were resolved before the removal and still name the card, as when a card goes
    // away while the inspector is showing it.
    m_store->removeCard(stale.first().cardID);
    QVERIFY(!planNextTake(*m_store, stale));
}

void TestInspectorRules::editsGoToEveryShownClip()
{
    // c.mov stays out of the edited set as a control: an edit that spread beyond the shown clips
    // would show up on it.
    m_store->setLibrary(inspectorLibrary({"a.mov", "b.mov", "c.mov"}));
    changeClip(*m_store, "a.mov", [](Clip &c) {
        c.scene = QStringLiteral("12");
        c.customFields.insert(QStringLiteral("Filtre"), QStringLiteral("ND3"));
    });
    changeClip(*m_store, "b.mov", [](Clip &c) { c.scene = QStringLiteral("13"); });
    InspectorEdits edits(*m_store, *m_nav, *m_player);
    const QSet<QUuid> ab{idOf(*m_store, "a.mov"), idOf(*m_store, "b.mov")};
    QList<ClipRef> refs = inspectorRefs(*m_store, ab);
    QVERIFY(!common(refs, [](const Clip &c) { return c.scene; }));

    // The scenes are 12 and 13 at first, hence nothing in common; one edit overwrites both, and
    // the clips agree again.
    edits.setText(ab, InspectorEdits::Text::scene, QStringLiteral("1"));
    refs = inspectorRefs(*m_store, ab);
    QCOMPARE(*common(refs, [](const Clip &c) { return c.scene; }), QStringLiteral("1"));
    QVERIFY(clipOf(*m_store, "c.mov").scene.isEmpty());

    // A custom field missing on one clip and set on the other differs;
    // missing and empty are the same; erasing removes the key everywhere.
    auto filter = [](const Clip &c) { return c.customFields.value(QStringLiteral("Filtre")); };
    QVERIFY(!common(refs, filter));
    // Writing an empty value removes the key instead of storing an empty text. It must also work
    // on b.mov, which never had the key.
    edits.setCustom(ab, QStringLiteral("Filtre"), QString());
    QVERIFY(!clipOf(*m_store, "a.mov").customFields.contains(QStringLiteral("Filtre")));
    QVERIFY(!clipOf(*m_store, "b.mov").customFields.contains(QStringLiteral("Filtre")));
    // Both clips now lack the key. That counts as agreement on an empty value, not as a
    // difference, so the field shows empty.
    QCOMPARE(*common(inspectorRefs(*m_store, ab), filter), QString());
    edits.setCustom(ab, QStringLiteral("Filtre"), QStringLiteral("ND6"));
    QCOMPARE(clipOf(*m_store, "b.mov").customFields.value(QStringLiteral("Filtre")), QStringLiteral("ND6"));

    edits.setRating(ab, 4);
    edits.setFlag(ab, ClipFlag::circled);
    edits.setLabel(ab, QStringLiteral("VFX"));
    for (const char *name : {"a.mov", "b.mov"}) {
        QCOMPARE(clipOf(*m_store, name).rating, 4);
        QCOMPARE(clipOf(*m_store, name).flag, ClipFlag::circled);
        QCOMPARE(clipOf(*m_store, name).label, QStringLiteral("VFX"));
    }
    QCOMPARE(clipOf(*m_store, "c.mov").rating, 0);

    // A clip that went away in between is skipped, the others written.
    const QUuid gone = QUuid::createUuid();
    // The set mixes an unknown identifier with a real one; the unknown one must not stop the write
    // to c.mov.
    edits.setText(QSet<QUuid>{gone, idOf(*m_store, "c.mov")}, InspectorEdits::Text::comment, QStringLiteral("flou"));
    QCOMPARE(clipOf(*m_store, "c.mov").comment, QStringLiteral("flou"));
}

void TestInspectorRules::addingACustomField()
{
    m_store->setLibrary(inspectorLibrary({"a.mov"}));
    InspectorEdits edits(*m_store, *m_nav, *m_player);
    // Spaces and tabs around the name are cut before it is stored, so the duplicate test below
    // compares the bare name.
    QVERIFY(edits.addField(QStringLiteral(" \tFiltre  ")));
    QCOMPARE(m_store->project().customFieldNames, (QList<QString>{"Filtre"}));
    // A name already present is refused, and so is one with nothing left after trimming. The
    // comparison respects case, so "filtre" is a second field beside "Filtre".
    QVERIFY(!edits.addField(QStringLiteral("Filtre")));
    QVERIFY(!edits.addField(QStringLiteral("  ")));
    QVERIFY(edits.addField(QStringLiteral("filtre")));
    QCOMPARE(m_store->project().customFieldNames, (QList<QString>{"Filtre", "filtre"}));
    // No clip gains a value.
    QVERIFY(clipOf(*m_store, "a.mov").customFields.isEmpty());
}

void TestInspectorRules::quickEntryOrderAndTakes()
{
    // U1 and U2 get no recording time, and B and Z share 10:01, to try the two cases where time
    // alone can't decide the order.
    m_store->setLibrary(inspectorLibrary({"C.mov", "A.mov", "B.mov", "U2.mov", "U1.mov", "Z.mov"}));
    const QDate day(2026, 3, 3);
    changeClip(*m_store, "C.mov", [&](Clip &c) { c.recorded = QDateTime(day, QTime(10, 2)); });
    changeClip(*m_store, "A.mov", [&](Clip &c) { c.recorded = QDateTime(day, QTime(10, 0)); });
    changeClip(*m_store, "B.mov", [&](Clip &c) { c.recorded = QDateTime(day, QTime(10, 1)); });
    changeClip(*m_store, "Z.mov", [&](Clip &c) { c.recorded = QDateTime(day, QTime(10, 1)); });
    m_nav->setSelectedClipIDs(QSet<QUuid>{idOf(*m_store, "C.mov"), idOf(*m_store, "A.mov"), idOf(*m_store, "B.mov")});

    // The entry looks up its clips through the navigation when asked, not when built: the
    // selection changes further down and this same object follows it.
    QuickEntry entry(*m_store, *m_nav);
    entry.scene = QStringLiteral("12");
    entry.shot = QStringLiteral("3");
    // Recording times 10:00, 10:01 and 10:02 put A, B and C in order although C was set first. The
    // takes count up from the starting take, 1.
    QCOMPARE(entry.preview(), QStringLiteral("A.mov → 12/3/1   B.mov → 12/3/2   C.mov → 12/3/3"));
    QCOMPARE(entry.countLine(), QStringLiteral("3 clips sélectionnés, dans l'ordre d'enregistrement."));
    QCOMPARE(entry.applyTitle(), QStringLiteral("Appliquer à 3 clips"));
    entry.apply();
    QCOMPARE(clipOf(*m_store, "A.mov").take, QStringLiteral("1"));
    QCOMPARE(clipOf(*m_store, "B.mov").take, QStringLiteral("2"));
    QCOMPARE(clipOf(*m_store, "C.mov").take, QStringLiteral("3"));
    QCOMPARE(clipOf(*m_store, "C.mov").scene, QStringLiteral("12"));
    QCOMPARE(clipOf(*m_store, "C.mov").shot, QStringLiteral("3"));
    // Z was recorded at the same time as B but isn't selected, so it must stay untouched.
    QVERIFY(clipOf(*m_store, "Z.mov").take.isEmpty());

    // Increment off: the first take for every clip.
    entry.increment = false;
    entry.startTake = 4;
    entry.apply();
    QCOMPARE(clipOf(*m_store, "A.mov").take, QStringLiteral("4"));
    QCOMPARE(clipOf(*m_store, "C.mov").take, QStringLiteral("4"));

    // The whole view: undated first by name, then equal instants by name.
    m_nav->setSelectedClipIDs({});
    entry.increment = true;
    entry.startTake = 1;
    QList<QString> names;
    for (const ClipRef &ref : entry.refs())
        names.append(ref.clip.fileName);
    // The undated U1 and U2 lead, A follows at 10:00, B comes before Z by name at 10:01, and C
    // closes at 10:02.
    QCOMPARE(names, (QList<QString>{"U1.mov", "U2.mov", "A.mov", "B.mov", "Z.mov", "C.mov"}));
    // The preview stops after four clips and marks the rest with an ellipsis, while the button
    // still counts all six.
    QCOMPARE(entry.preview(),
             QStringLiteral("U1.mov → 12/3/1   U2.mov → 12/3/2   A.mov → 12/3/3   B.mov → 12/3/4   …"));
    QCOMPARE(entry.applyTitle(), QStringLiteral("Appliquer à 6 clips"));
}

void TestInspectorRules::quickEntryOnlyEmpty()
{
    m_store->setLibrary(inspectorLibrary({"a.mov", "b.mov", "c.mov"}));
    changeClip(*m_store, "b.mov", [](Clip &c) {
        c.take = QStringLiteral("5");
        c.scene = QStringLiteral("7");
    });
    // Nothing is selected, so the entry works on the current view; the clips have no dates and run
    // a, b, c by name.
    QuickEntry entry(*m_store, *m_nav);
    entry.onlyEmpty = true;
    entry.scene = QStringLiteral("12");
    entry.apply();
    // The counter still advances over the clip it leaves alone.
    QCOMPARE(clipOf(*m_store, "a.mov").take, QStringLiteral("1"));
    QCOMPARE(clipOf(*m_store, "b.mov").take, QStringLiteral("5"));
    // The takes handed out are 1, 2 and 3. b.mov keeps its own 5, and the 2 meant for it is
    // dropped, not passed on to c.mov.
    QCOMPARE(clipOf(*m_store, "c.mov").take, QStringLiteral("3"));
    QCOMPARE(clipOf(*m_store, "b.mov").scene, QStringLiteral("7"));
    QCOMPARE(clipOf(*m_store, "a.mov").scene, QStringLiteral("12"));

    // An empty scene in the sheet never clears a clip's scene.
    entry.onlyEmpty = false;
    entry.scene.clear();
    entry.shot = QStringLiteral("2");
    entry.apply();
    // The two fields behave differently once filled ones may be overwritten: b.mov's scene 7
    // survives the empty entry, while its take 5 becomes 2.
    QCOMPARE(clipOf(*m_store, "b.mov").scene, QStringLiteral("7"));
    QCOMPARE(clipOf(*m_store, "b.mov").take, QStringLiteral("2"));
    QCOMPARE(clipOf(*m_store, "a.mov").shot, QStringLiteral("2"));
}

void TestInspectorRules::quickEntrySourceOfClips()
{
    m_store->setLibrary(inspectorLibrary({"a.mov", "b.mov"}, {"c.mov"}));
    QuickEntry entry(*m_store, *m_nav);
    // A selection that resolves to nothing: the scope, the search ignored.
    m_nav->setSelectedClipIDs(QSet<QUuid>{QUuid::createUuid()});
    // The search text matches none of the file names, so the two clips counted below show that the
    // entry doesn't apply it.
    m_nav->setSearch(QStringLiteral("zzz"));
    m_nav->setScope(LibraryScope::card(clipNamed(*m_store, "a.mov").cardID));
    QVERIFY(!entry.fromSelection());
    QCOMPARE(entry.countLine(), QStringLiteral("2 clips de la vue courante, dans l'ordre d'enregistrement."));

    // An empty scope: nothing to apply.
    m_nav->setScope(LibraryScope::card(QUuid::createUuid()));
    // The scope names a card that doesn't exist: the list and the preview are empty, and the title
    // says 0 instead of failing.
    QVERIFY(entry.refs().isEmpty());
    QVERIFY(entry.preview().isEmpty());
    QCOMPARE(entry.applyTitle(), QStringLiteral("Appliquer à 0 clips"));
}

void TestInspectorRules::filesTabCopies()
{
    QTemporaryDir disks;
    // The third folder is never created, which stands for a disk that isn't connected.
    const QString one = disks.filePath("RAID"), two = disks.filePath("Navette"), three = disks.filePath("Absent");
    for (const QString &d : {one, two})
        QVERIFY(QDir().mkpath(d + "/CLIPS"));
    // Opening for writing is enough to create the file; the temporary QFile closes it at the end
    // of the statement. Only its existence matters here.
    QFile(one + "/CLIPS/a.mov").open(QIODevice::WriteOnly);
    QFile(two + "/CLIPS/a.mov").open(QIODevice::WriteOnly);

    m_store->setLibrary(inspectorLibrary({"a.mov", "b.mov"}));
    changeCard(*m_store, "a.mov", [&](CardOffload &card) {
        card.destinationPaths = {one, two, three};
        card.sourcePath = QStringLiteral("/media/A001");
        OffloadedFile f;
        f.relativePath = QStringLiteral("CLIPS/a.mov");
        // The numbers are positions in destinationPaths. RAID (0) is present and verified, Navette
        // (1) present but not verified, Absent (2) verified but missing, which gives the three
        // states below.
        f.verifiedDestinations = {0, 2};
        f.hash = QStringLiteral("aa");
        card.files = {f};
    });
    const QList<ClipRef> both = inspectorRefs(*m_store, QSet<QUuid>{idOf(*m_store, "b.mov"), idOf(*m_store, "a.mov")});
    // With two clips shown the tab describes the first by name, a.mov, and sets "several" so that
    // the interface can tell.
    FilesView view = filesView(*m_store, both);
    QVERIFY(view.several);
    QCOMPARE(view.copies.size(), 3);
    QCOMPARE(view.copies.at(0).location, one + "/CLIPS/a.mov");
    QCOMPARE(view.sourcePath, QStringLiteral("/media/A001"));

    // Present and verified, present and not verified there, missing.
    auto state = [](const CopyRow &row) { return copyState(QFileInfo::exists(row.location), row.verified); };
    QCOMPARE(state(view.copies.at(0)), CopyState::verified);
    QCOMPARE(state(view.copies.at(1)), CopyState::unverified);
    // Absence outweighs the record: this copy was verified once, but its file can't be found, so
    // it counts as missing.
    QCOMPARE(state(view.copies.at(2)), CopyState::missing);
    QCOMPARE(copySymbol(CopyState::missing), QStringLiteral("xmark.octagon.fill"));
    QCOMPARE(copyColor(CopyState::missing), VN::coral);
    QCOMPARE(copySymbol(CopyState::verified), QStringLiteral("checkmark.seal.fill"));
    QCOMPARE(copyColor(CopyState::unverified), VN::amber);
    // An empty first argument means the disk hasn't been looked at yet. The state is then
    // "checking", even for a verified record.
    QCOMPARE(copyState(std::nullopt, true), CopyState::checking);

    // One file of the clip without a record, or no records at all:
    // unverified.
    changeClip(*m_store, "a.mov", [](Clip &c) { c.files = {QStringLiteral("CLIPS/a.mov"), QStringLiteral("CLIPS/a.wav")}; });
    // The clip now has a second file, a.wav, with no record on the card. One unrecorded file is
    // enough to take "verified" away from the whole copy.
    QVERIFY(!filesView(*m_store, {clipNamed(*m_store, "a.mov")}).copies.at(0).verified);
    changeCard(*m_store, "a.mov", [](CardOffload &card) {
        card.files.clear();
        card.sourcePath.clear();
    });
    view = filesView(*m_store, {clipNamed(*m_store, "a.mov")});
    QVERIFY(!view.copies.at(0).verified);
    QVERIFY(view.sourcePath.isEmpty());
    QVERIFY(!view.several);

    // A copy stored under a conflict name is looked for there.
    changeCard(*m_store, "a.mov", [](CardOffload &card) {
        OffloadedFile f;
        f.relativePath = QStringLiteral("CLIPS/a.mov");
        f.setPathOn(1, QStringLiteral("CLIPS/a (2).mov"));
        card.files = {f};
    });
    view = filesView(*m_store, {clipNamed(*m_store, "a.mov")});
    // The other name was set for destination 1 only, so destination 0 keeps the relative path of
    // the record.
    QCOMPARE(view.copies.at(1).location, two + "/CLIPS/a (2).mov");
    QCOMPARE(view.copies.at(0).location, one + "/CLIPS/a.mov");

    // The card gone: no copies, files with no record.
    m_store->removeCard(clipNamed(*m_store, "a.mov").cardID);
    // These references were resolved before the card was removed. The file is still listed from
    // the clip itself, with a dash for the size.
    view = filesView(*m_store, both);
    QVERIFY(view.copies.isEmpty());
    QCOMPARE(view.files.size(), 1);
    QCOMPARE(view.files.at(0).size, QStringLiteral("—"));
    QCOMPARE(view.files.at(0).hash, QStringLiteral("pas d'empreinte"));
}

void TestInspectorRules::filesTabRecords()
{
    m_store->setLibrary(inspectorLibrary({"a.mov"}));
    changeCard(*m_store, "a.mov", [](CardOffload &card) {
        OffloadedFile first, second, renamed, noHash;
        // Two records deliberately share one path with different hashes, so the hash shown tells
        // which of them was used.
        first.relativePath = second.relativePath = QStringLiteral("CLIPS/a.mov");
        first.size = 2000;
        first.hash = QStringLiteral("first");
        second.hash = QStringLiteral("second");
        renamed.relativePath = QStringLiteral("CLIPS/a.wav");
        renamed.sourceRelativePath = QStringLiteral("AUDIO/A.WAV");
        renamed.hash = QStringLiteral("cc");
        noHash.relativePath = QStringLiteral("CLIPS/a.xml");
        noHash.sourceRelativePath = QStringLiteral("CLIPS/a.xml");
        card.files = {first, second, renamed, noHash};
    });
    // An empty file list falls back to the clip's own path.
    FilesView view = filesView(*m_store, {clipNamed(*m_store, "a.mov")});
    QCOMPARE(view.files.size(), 1);
    QCOMPARE(view.files.at(0).path, QStringLiteral("CLIPS/a.mov"));
    QCOMPARE(view.files.at(0).name, QStringLiteral("a.mov"));
    // Two records with one path: the first one.
    QCOMPARE(view.files.at(0).hash, QStringLiteral("first"));
    // 2000 bytes make 2 Ko: the units are decimal here as well.
    QCOMPARE(view.files.at(0).size, QStringLiteral("2 Ko"));
    // The record has no source path, so there is no source line. One appears only when the path on
    // the source differs, as for a.wav, renamed from AUDIO/A.WAV.
    QVERIFY(view.files.at(0).source.isEmpty());

    changeClip(*m_store, "a.mov", [](Clip &c) {
        c.files = {QStringLiteral("CLIPS/a.mov"), QStringLiteral("CLIPS/a.wav"), QStringLiteral("CLIPS/a.xml")};
    });
    view = filesView(*m_store, {clipNamed(*m_store, "a.mov")});
    QCOMPARE(view.files.at(1).source, QStringLiteral("AUDIO/A.WAV"));
    // Its source path is its own: no source line; no hash: an empty line.
    QVERIFY(view.files.at(2).source.isEmpty());
    // A record without a hash gives an empty text. That differs from a file with no record at all,
    // which reads "pas d'empreinte" in filesTabCopies().
    QVERIFY(view.files.at(2).hash.isEmpty());
}

void TestInspectorRules::looks()
{
    m_store->setLibrary(inspectorLibrary({"a.mov", "b.mov"}));
    // The project is edited as a copy and has to be handed back with setProject() before the store
    // knows the two looks.
    Project p = m_store->project();
    Look day, night;
    day.name = QStringLiteral("Jour");
    night.name = QStringLiteral("Nuit");
    p.looks = {day, night};
    m_store->setProject(p);
    CDL warm;
    warm.slope = {1.1, 1.0, 0.9};
    changeClip(*m_store, "a.mov", [&](Clip &c) { c.cdl = warm; });
    const QSet<QUuid> ab{idOf(*m_store, "a.mov"), idOf(*m_store, "b.mov")};
    // Resolves the clips again at each call, so that every check sees the edit made just before
    // it.
    auto refs = [&] { return inspectorRefs(*m_store, ab); };

    // No look on either: "Aucun"; one CDL and one without: no CDL group.
    QVERIFY(sharedLook(refs()) && !sharedLook(refs())->has_value());
    // a.mov has a CDL and b.mov has none. That is a difference, so no group is shown rather than
    // a.mov's values standing for both.
    QVERIFY(!sharedCdl(refs()));
    changeClip(*m_store, "b.mov", [&](Clip &c) {
        c.cdl = warm;
        c.primaries = Primaries{};
    });
    // The CDLs now match; the primaries set on b.mov alone don't count in the comparison.
    QCOMPARE(*sharedCdl(refs()), warm);
    // Numbers use the French comma and drop useless zeros: 1.1, 1.0 and 0.9 become "1,1 1 0,9".
    QCOMPARE(cdlRows(warm).at(0), (QPair<QString, QString>{"Slope", "1,1 1 0,9"}));
    QCOMPARE(cdlRows(warm).at(3), (QPair<QString, QString>{"Saturation", "1"}));

    InspectorEdits edits(*m_store, *m_nav, *m_player);
    // Different looks: undetermined; choosing one gives it to both and drops
    // their own grades.
    changeClip(*m_store, "a.mov", [&](Clip &c) { c.lookID = night.id; });
    // a.mov has the night look and b.mov none, so the outer optional is empty; an empty inner one
    // would wrongly read as "Aucun".
    QVERIFY(!sharedLook(refs()));
    edits.chooseLook(ab, day.id);
    QCOMPARE(*sharedLook(refs()), std::optional<QUuid>(day.id));
    QVERIFY(!clipOf(*m_store, "b.mov").cdl && !clipOf(*m_store, "b.mov").primaries);
    edits.chooseNoLook(ab);
    // Choosing no look clears the reference on the clip, so it doesn't go back to the night look
    // it had earlier.
    QVERIFY(!clipOf(*m_store, "a.mov").lookID);

    // "Étalonner…" with no clip in the player moves to the grading page;
    // "Exporter CDL…" raises the export sheet.
    edits.grade(refs());
    QCOMPARE(m_nav->layout(), Layout::color);
    edits.exportCdl();
    QVERIFY(m_nav->exportShown());
}

// Expands to the program's entry point. The moc output is included after it because the Q_OBJECT
// class is defined in this source file and not in a header.
RAVESK_TEST_GUI_MAIN(TestInspectorRules)
#include "tst_inspector_rules.moc"
