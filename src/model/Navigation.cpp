/*
 * Holds the state behind the main window and tells views when it changes. Most setters go through
 * assign, which compares, stores and then signals. The left column is different: its visibility is
 * remembered per page in m_leftByPage, keyed by the page's raw value, and each store writes the
 * whole map to the preferences. The lookup tables at the top tie enum values to those raw strings,
 * and setLayout uses them to save one page's column state and bring back the next one's.
 */
#include "model/Navigation.h"

#include "platform/Preferences.h"

#include <QVariantMap>

#include <array>

namespace ravesk {

namespace {

const QString leftByPageKey = QStringLiteral("leftByPage");

// Pairs each enumerator with its raw string. Rows must follow the enum's declaration order from
// zero, because rawOf uses the enumerator as an index while fromRaw searches by text; a row out of
// place would make the two disagree.
template<typename E, size_t N>
struct Table
{
    std::array<std::pair<E, const char16_t *>, N> raw;

    QString rawOf(E e) const { return QString::fromUtf16(raw[size_t(e)].second); }
    std::optional<E> fromRaw(QStringView text) const
    {
        // Exact, case-sensitive comparison: "qc" gives Layout::qc, "QC" gives nothing.
        for (const auto &[e, r] : raw)
            if (text == QStringView(r))
                return e;
        return std::nullopt;
    }
    QList<E> all() const
    {
        QList<E> list;
        for (const auto &entry : raw)
            list.append(entry.first);
        return list;
    }
};

// These strings are also the keys of the stored left-column map, so renaming one loses the state
// saved for that page.
constexpr Table<Layout, 4> layouts{{{{Layout::files, u"files"}, {Layout::manage, u"manage"},
                                     {Layout::qc, u"qc"}, {Layout::color, u"color"}}}};
constexpr Table<InspectorTab, 4> tabs{{{{InspectorTab::info, u"info"}, {InspectorTab::files, u"files"},
                                        {InspectorTab::user, u"user"}, {InspectorTab::looks, u"looks"}}}};
constexpr Table<FrameLine, 6> frameLines{{{{FrameLine::none, u"none"}, {FrameLine::r239, u"r239"},
                                           {FrameLine::r185, u"r185"}, {FrameLine::r169, u"r169"},
                                           {FrameLine::r43, u"r43"}, {FrameLine::r11, u"r11"}}}};

// The stored map when every value is a Boolean; anything else counts as nothing.
QMap<QString, bool> readLeftByPage(const Preferences &prefs)
{
    const QVariant stored = prefs.value(leftByPageKey);
    QMap<QString, bool> map;
    // A missing or mistyped setting ends here with an empty map, and pages then fall back on the
    // default in setLayout.
    if (stored.typeId() != QMetaType::QVariantMap)
        return map;
    const QVariantMap raw = stored.toMap();
    for (auto it = raw.cbegin(); it != raw.cend(); ++it) {
        // One bad value drops the whole map: with "files" true and "qc" the number 1, the entry
        // for "files" is lost as well.
        if (it.value().typeId() != QMetaType::Bool)
            return {};
        map.insert(it.key(), it.value().toBool());
    }
    return map;
}

} // namespace

QString rawValue(Layout value) { return layouts.rawOf(value); }
QString rawValue(InspectorTab value) { return tabs.rawOf(value); }
QString rawValue(FrameLine value) { return frameLines.rawOf(value); }

QString title(Layout value)
{
    switch (value) {
    case Layout::files: return QStringLiteral("Fichiers");
    case Layout::manage: return QStringLiteral("Gestion");
    case Layout::qc: return QStringLiteral("Contrôle");
    case Layout::color: return QStringLiteral("Étalonnage");
    }
    return {};
}

QString title(InspectorTab value)
{
    switch (value) {
    case InspectorTab::info: return QStringLiteral("Infos");
    case InspectorTab::files: return QStringLiteral("Fichiers");
    case InspectorTab::user: return QStringLiteral("Utilisateur");
    case InspectorTab::looks: return QStringLiteral("Looks");
    }
    return {};
}

QString label(FrameLine value)
{
    switch (value) {
    case FrameLine::none: return QStringLiteral("Aucune");
    case FrameLine::r239: return QStringLiteral("2.39:1");
    case FrameLine::r185: return QStringLiteral("1.85:1");
    case FrameLine::r169: return QStringLiteral("16:9");
    case FrameLine::r43: return QStringLiteral("4:3");
    case FrameLine::r11: return QStringLiteral("1:1");
    }
    return {};
}

std::optional<double> aspectRatio(FrameLine value)
{
    switch (value) {
    case FrameLine::none: return std::nullopt;
    case FrameLine::r239: return 2.39;
    case FrameLine::r185: return 1.85;
    // Written with decimals because 16 / 9 in integers would give 1 instead of about 1.78.
    case FrameLine::r169: return 16.0 / 9.0;
    case FrameLine::r43: return 4.0 / 3.0;
    case FrameLine::r11: return 1.0;
    }
    return std::nullopt;
}

template<> std::optional<Layout> enumFromRaw<Layout>(QStringView raw) { return layouts.fromRaw(raw); }
template<> std::optional<InspectorTab> enumFromRaw<InspectorTab>(QStringView raw) { return tabs.fromRaw(raw); }
template<> std::optional<FrameLine> enumFromRaw<FrameLine>(QStringView raw) { return frameLines.fromRaw(raw); }
template<> QList<Layout> allCases<Layout>() { return layouts.all(); }
template<> QList<InspectorTab> allCases<InspectorTab>() { return tabs.all(); }
template<> QList<FrameLine> allCases<FrameLine>() { return frameLines.all(); }

Navigation::Navigation(QObject *parent) : Navigation(Preferences::shared(), parent) {}

// Loads the stored map but does not apply it to the starting page: m_leftShown begins true
// whatever is stored for "files", and the first store replaces that entry with the current state.
Navigation::Navigation(Preferences &preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_leftByPage(readLeftByPage(preferences))
{
}

// The member is changed before the signal goes out, so a slot reading the getter sees the new
// value. Setting an equal value emits nothing, which also stops views that write back what they
// were just told from looping.
template<typename T>
void Navigation::assign(T &member, const T &value, void (Navigation::*signal)())
{
    if (member == value)
        return;
    member = value;
    Q_EMIT(this->*signal)();
}

// Files the current visibility under the current page, so callers must have m_layout and
// m_leftShown belonging together when they call it.
void Navigation::storeLeftShown()
{
    m_leftByPage.insert(rawValue(m_layout), m_leftShown);
    QVariantMap stored;
    // Values go in as Boolean variants, the one type readLeftByPage accepts.
    for (auto it = m_leftByPage.cbegin(); it != m_leftByPage.cend(); ++it)
        stored.insert(it.key(), it.value());
    m_preferences.setValue(leftByPageKey, stored);
}

void Navigation::setLayout(Layout layout)
{
    if (layout == m_layout)
        return;
    // The page being left keeps its column state.
    storeLeftShown();
    // Must come after the store above and before setLeftShown below, since both file their state
    // under m_layout. While layoutChanged is being delivered, leftShown() still holds the previous
    // page's value.
    m_layout = layout;
    Q_EMIT layoutChanged();
    const auto stored = m_leftByPage.constFind(rawValue(layout));
    // With nothing stored, going from files with the column shown to color saves "files" as true,
    // finds no "color" entry, hides the column, saves "color" as false and emits leftShownChanged.
    setLeftShown(stored != m_leftByPage.cend() ? *stored : layout != Layout::color);
}

void Navigation::setLeftShown(bool v)
{
    const bool changed = v != m_leftShown;
    m_leftShown = v;
    // Stored even when the value is unchanged, so a page visited for the first time gets its
    // entry; only the signal depends on a change.
    storeLeftShown();
    if (changed)
        Q_EMIT leftShownChanged();
}

// From here on the setters only touch memory: their values go back to the member defaults with
// each new Navigation.
void Navigation::setMainView(MainView v) { assign(m_mainView, v, &Navigation::mainViewChanged); }
void Navigation::setScope(const LibraryScope &v) { assign(m_scope, v, &Navigation::scopeChanged); }
void Navigation::setSelectedClipIDs(const IdSet &v) { assign(m_selectedClipIDs, v, &Navigation::selectedClipIDsChanged); }
void Navigation::setSearch(const QString &v) { assign(m_search, v, &Navigation::searchChanged); }
void Navigation::setRightShown(bool v) { assign(m_rightShown, v, &Navigation::rightShownChanged); }
void Navigation::setInspectorTab(InspectorTab v) { assign(m_inspectorTab, v, &Navigation::inspectorTabChanged); }
void Navigation::setOffloadShown(bool v) { assign(m_offloadShown, v, &Navigation::offloadShownChanged); }
void Navigation::setReportShown(bool v) { assign(m_reportShown, v, &Navigation::reportShownChanged); }
void Navigation::setScheduleShown(bool v) { assign(m_scheduleShown, v, &Navigation::scheduleShownChanged); }
void Navigation::setProjectShown(bool v) { assign(m_projectShown, v, &Navigation::projectShownChanged); }
void Navigation::setExportShown(bool v) { assign(m_exportShown, v, &Navigation::exportShownChanged); }
void Navigation::setVerifyShown(bool v) { assign(m_verifyShown, v, &Navigation::verifyShownChanged); }
void Navigation::setJournalShown(bool v) { assign(m_journalShown, v, &Navigation::journalShownChanged); }
void Navigation::setPaletteShown(bool v) { assign(m_paletteShown, v, &Navigation::paletteShownChanged); }
void Navigation::setQuickEntryShown(bool v) { assign(m_quickEntryShown, v, &Navigation::quickEntryShownChanged); }
void Navigation::setDeleteRequest(const std::optional<QUuid> &v) { assign(m_deleteRequest, v, &Navigation::deleteRequestChanged); }
void Navigation::setScopesShown(bool v) { assign(m_scopesShown, v, &Navigation::scopesShownChanged); }
void Navigation::setFrameLine(FrameLine v) { assign(m_frameLine, v, &Navigation::frameLineChanged); }
void Navigation::setSafeArea(bool v) { assign(m_safeArea, v, &Navigation::safeAreaChanged); }
void Navigation::setFrameMatte(double v) { assign(m_frameMatte, v, &Navigation::frameMatteChanged); }
void Navigation::setBurnIn(bool v) { assign(m_burnIn, v, &Navigation::burnInChanged); }

} // namespace ravesk
