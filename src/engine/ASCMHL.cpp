#include "engine/ASCMHL.h"

#include <stdexcept>

namespace ravesk::ASCMHL {

// Being built: the declarations are in place so callers can be written and
// linked; every operation refuses to run until the writer lands.
static void notYetBuilt()
{
    throw std::runtime_error("ASC MHL : écriture des manifestes pas encore disponible.");
}

QString writeGeneration(const QString &, const QList<Entry> &, HashAlgorithm, const MHLCreator &,
                        const QStringList &, const QDateTime &)
{
    notYetBuilt();
    return {};
}

void writeChain(const QString &)
{
    notYetBuilt();
}

QString fileStamp(const QDateTime &)
{
    notYetBuilt();
    return {};
}

QString sanitize(const QString &)
{
    notYetBuilt();
    return {};
}

QString c4(const QByteArray &)
{
    notYetBuilt();
    return {};
}

} // namespace ravesk::ASCMHL
