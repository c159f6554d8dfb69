#include "screens/settings/FieldsModel.h"

#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "screens/settings/ProjectEdit.h"

namespace ravesk {

FieldsModel::FieldsModel(LibraryStore *store, QObject *parent) : QObject(parent), m_store(store)
{
    ProjectEdit::follow(store, this, [this] { Q_EMIT changed(); });
    // The counts follow values typed in the inspector.
    connect(store, &LibraryStore::clipsChanged, this, [this](const QUuid &) { Q_EMIT changed(); });
}

const QStringList &FieldsModel::suggestions()
{
    static const QStringList list{
        QStringLiteral("Objectif"), QStringLiteral("Focale"),  QStringLiteral("Diaph"),
        QStringLiteral("Point"),    QStringLiteral("Filtres"), QStringLiteral("ISO"),
        QStringLiteral("Shutter"),  QStringLiteral("WB"),      QStringLiteral("Hauteur caméra"),
        QStringLiteral("Machinerie")};
    return list;
}

bool FieldsModel::canAdd(const QString &typedName)
{
    return !Fmt::trimBlanks(typedName).isEmpty();
}

bool FieldsModel::add(const QString &text)
{
    const QString name = Fmt::trimBlanks(text);
    if (name.isEmpty() || !m_store || m_store->project().customFieldNames.contains(name))
        return false;
    ProjectEdit::edit(*m_store, [&](Project &p) { p.customFieldNames.append(name); });
    return true;
}

bool FieldsModel::rename(const QString &oldName, const QString &typedName)
{
    const QString name = Fmt::trimBlanks(typedName);
    if (!m_store || name.isEmpty() || name == oldName)
        return false;
    Project p = m_store->project();
    const qsizetype at = p.customFieldNames.indexOf(oldName);
    if (at < 0 || p.customFieldNames.contains(name))
        return false;
    p.customFieldNames[at] = name;
    for (ShootDay &day : p.days)
        for (CardOffload &card : day.cards)
            for (Clip &clip : card.clips) {
                const auto it = clip.customFields.constFind(oldName);
                if (it == clip.customFields.cend())
                    continue;
                const QString value = it.value();
                clip.customFields.remove(oldName);
                clip.customFields.insert(name, value);
            }
    // The list and every clip change together, in one write.
    m_store->setProject(p);
    return true;
}

void FieldsModel::remove(int index)
{
    if (!m_store)
        return;
    ProjectEdit::edit(*m_store, [&](Project &p) {
        if (index >= 0 && index < p.customFieldNames.size())
            p.customFieldNames.removeAt(index);
    });
}

void FieldsModel::move(int index, int delta)
{
    if (!m_store)
        return;
    ProjectEdit::edit(*m_store, [&](Project &p) {
        const int other = index + delta;
        if (index >= 0 && index < p.customFieldNames.size() && other >= 0
            && other < p.customFieldNames.size())
            p.customFieldNames.swapItemsAt(index, other);
    });
}

QStringList FieldsModel::names() const
{
    return m_store ? QStringList(m_store->project().customFieldNames) : QStringList();
}

int FieldsModel::filled(const QString &name) const
{
    return m_store ? filled(m_store->project(), name) : 0;
}

int FieldsModel::filled(const Project &project, const QString &name)
{
    int count = 0;
    for (const ShootDay &day : project.days)
        for (const CardOffload &card : day.cards)
            for (const Clip &clip : card.clips)
                if (!clip.customFields.value(name).isEmpty())
                    ++count;
    return count;
}

QStringList FieldsModel::suggestionsLeft() const
{
    const QStringList have = names();
    QStringList left;
    for (const QString &s : suggestions())
        if (!have.contains(s))
            left.append(s);
    return left;
}

QString FieldsModel::detailText(int count)
{
    return QStringLiteral("renseigné sur ") + QString::number(count)
        + (count >= 2 ? QStringLiteral(" clips") : QStringLiteral(" clip"));
}

QString FieldsModel::listTitle(qsizetype count)
{
    return QStringLiteral("Champs de la production · ") + QString::number(count);
}

QStringList FieldsModel::previewNames(const QStringList &names)
{
    if (names.isEmpty())
        return {QStringLiteral("Objectif"), QStringLiteral("Diaph")};
    return names.mid(0, 4);
}

} // namespace ravesk
