/*
 * Maps enumerators to the text they are saved as and, for some enumerations, to the French text
 * shown for them. Each enumeration has one static table, and all lookups go through it: rawValue
 * and displayName index it by the enumerator's number, while enumFromRaw and allCases walk it from
 * the first row. Row order must therefore match the declaration order in the header. The macros at
 * the end generate the public functions for each enumeration, and isSecured and isActive rely on
 * the same order by comparing enumerators directly.
 */
#include "model/Enums.h"

#include <array>

namespace ravesk {

namespace {

// One row of a table. raw is the persisted text, so changing it makes enumFromRaw return nothing
// for values already saved; display can be reworded without touching saved data.
template<typename E>
struct Case
{
    E value;
    QString raw;
    QString display;
};

// One table per enumeration, in declaration order (index == underlying value).
template<typename E>
const auto &cases();

// The primary template above has no body, so an enumeration works with the lookups only once it
// has a specialization like this one, placed before the macros that instantiate them.
template<>
const auto &cases<HashAlgorithm>()
{
    // The array size is written by hand. Too many rows do not compile, but too few do: the rest
    // are filled with value 0 and empty texts, which allCases would list and enumFromRaw would
    // match to an empty input. Raise the size and add the row together.
    static const std::array<Case<HashAlgorithm>, 3> table{{
        {HashAlgorithm::xxh64, QStringLiteral("xxh64"), QStringLiteral("xxHash64")},
        {HashAlgorithm::md5, QStringLiteral("md5"), QStringLiteral("MD5")},
        {HashAlgorithm::sha1, QStringLiteral("sha1"), QStringLiteral("SHA-1")},
    }};
    return table;
}

template<>
const auto &cases<VerifyMode>()
{
    static const std::array<Case<VerifyMode>, 2> table{{
        {VerifyMode::readBack, QStringLiteral("readBack"), QStringLiteral("Relecture des copies")},
        {VerifyMode::sourceOnly, QStringLiteral("sourceOnly"), QStringLiteral("Checksum source seul")},
    }};
    return table;
}

// The display text of keepBoth spells out both outcomes: an identical file is skipped, a different
// one is kept beside the existing one.
template<>
const auto &cases<ConflictPolicy>()
{
    static const std::array<Case<ConflictPolicy>, 2> table{{
        {ConflictPolicy::keepBoth, QStringLiteral("keepBoth"),
         QStringLiteral("Identique : ignorer · différent : garder les deux")},
        {ConflictPolicy::fail, QStringLiteral("fail"), QStringLiteral("Échec si un fichier existe")},
    }};
    return table;
}

template<>
const auto &cases<TranscodePreset>()
{
    static const std::array<Case<TranscodePreset>, 4> table{{
        {TranscodePreset::prores422, QStringLiteral("prores422"),
         QStringLiteral("ProRes 422 · taille d'origine")},
        {TranscodePreset::h264_1080, QStringLiteral("h264_1080"), QStringLiteral("H.264 · 1080p")},
        {TranscodePreset::hevc_1080, QStringLiteral("hevc_1080"), QStringLiteral("HEVC · 1080p")},
        {TranscodePreset::h264_720, QStringLiteral("h264_720"),
         QStringLiteral("H.264 · 720p (dailies légers)")},
    }};
    return table;
}

// all is a row like the others, so allCases returns it too; code looping over formats to produce
// one output for each has to treat it apart.
template<>
const auto &cases<ReportFormat>()
{
    static const std::array<Case<ReportFormat>, 4> table{{
        {ReportFormat::pdf, QStringLiteral("pdf"), QStringLiteral("PDF")},
        {ReportFormat::html, QStringLiteral("html"), QStringLiteral("HTML")},
        {ReportFormat::csv, QStringLiteral("csv"), QStringLiteral("CSV")},
        {ReportFormat::all, QStringLiteral("all"), QStringLiteral("PDF + HTML + CSV")},
    }};
    return table;
}

template<>
const auto &cases<ReportScope>()
{
    static const std::array<Case<ReportScope>, 2> table{{
        {ReportScope::day, QStringLiteral("day"), QStringLiteral("journée en cours")},
        {ReportScope::project, QStringLiteral("project"), QStringLiteral("toute la production")},
    }};
    return table;
}

// The display column is left empty here because no displayName is generated for CardStatus. The
// same goes for FileStatus, ProofHow, ProofWhy and ClipFlag below.
template<>
const auto &cases<CardStatus>()
{
    static const std::array<Case<CardStatus>, 6> table{{
        {CardStatus::running, QStringLiteral("running"), {}},
        {CardStatus::verified, QStringLiteral("verified"), {}},
        {CardStatus::incomplete, QStringLiteral("incomplete"), {}},
        {CardStatus::failed, QStringLiteral("failed"), {}},
        {CardStatus::cancelled, QStringLiteral("cancelled"), {}},
        {CardStatus::interrupted, QStringLiteral("interrupted"), {}},
    }};
    return table;
}

// The first three rows are the secured ones. A new status has to go before or after mismatch in
// the header according to what isSecured should answer, and at the same position here.
template<>
const auto &cases<FileStatus>()
{
    static const std::array<Case<FileStatus>, 5> table{{
        {FileStatus::verified, QStringLiteral("verified"), {}},
        {FileStatus::alreadyPresent, QStringLiteral("alreadyPresent"), {}},
        {FileStatus::conflictKept, QStringLiteral("conflictKept"), {}},
        {FileStatus::mismatch, QStringLiteral("mismatch"), {}},
        {FileStatus::failed, QStringLiteral("failed"), {}},
    }};
    return table;
}

template<>
const auto &cases<ProofHow>()
{
    static const std::array<Case<ProofHow>, 5> table{{
        {ProofHow::copied, QStringLiteral("copied"), {}},
        {ProofHow::readBack, QStringLiteral("readBack"), {}},
        {ProofHow::reverified, QStringLiteral("reverified"), {}},
        {ProofHow::recorded, QStringLiteral("recorded"), {}},
        {ProofHow::failed, QStringLiteral("failed"), {}},
    }};
    return table;
}

// none is a real row with its own text, so "none" reads back as ProofWhy::none, whereas an
// unfamiliar text gives an empty optional. Callers can tell the two apart.
template<>
const auto &cases<ProofWhy>()
{
    static const std::array<Case<ProofWhy>, 8> table{{
        {ProofWhy::none, QStringLiteral("none"), {}},
        {ProofWhy::differs, QStringLiteral("differs"), {}},
        {ProofWhy::historyDiffers, QStringLiteral("historyDiffers"), {}},
        {ProofWhy::unreadable, QStringLiteral("unreadable"), {}},
        {ProofWhy::missing, QStringLiteral("missing"), {}},
        {ProofWhy::diskGone, QStringLiteral("diskGone"), {}},
        {ProofWhy::cardChanged, QStringLiteral("cardChanged"), {}},
        {ProofWhy::cardRemoved, QStringLiteral("cardRemoved"), {}},
    }};
    return table;
}

template<>
const auto &cases<ClipFlag>()
{
    static const std::array<Case<ClipFlag>, 3> table{{
        {ClipFlag::none, QStringLiteral("none"), {}},
        {ClipFlag::circled, QStringLiteral("circled"), {}},
        {ClipFlag::rejected, QStringLiteral("rejected"), {}},
    }};
    return table;
}

template<>
const auto &cases<JobKind>()
{
    static const std::array<Case<JobKind>, 7> table{{
        {JobKind::backup, QStringLiteral("backup"), QStringLiteral("Sauvegarde (copie + vérif.)")},
        {JobKind::sourceVerify, QStringLiteral("sourceVerify"), QStringLiteral("Vérification source")},
        {JobKind::metadata, QStringLiteral("metadata"), QStringLiteral("Extraction des métadonnées")},
        {JobKind::transcode, QStringLiteral("transcode"), QStringLiteral("Transcodage")},
        {JobKind::report, QStringLiteral("report"), QStringLiteral("Rapport")},
        {JobKind::reverify, QStringLiteral("reverify"), QStringLiteral("Relecture des copies (MHL)")},
        {JobKind::copyTo, QStringLiteral("copyTo"), QStringLiteral("Copie supplémentaire")},
    }};
    return table;
}

// Rows up to suspended count as active. Inserting a state shifts the indexes after it, so the
// header and this table must change together.
template<>
const auto &cases<JobState>()
{
    static const std::array<Case<JobState>, 6> table{{
        {JobState::waiting, QStringLiteral("waiting"), QStringLiteral("En attente")},
        {JobState::running, QStringLiteral("running"), QStringLiteral("En cours")},
        {JobState::suspended, QStringLiteral("suspended"), QStringLiteral("Suspendu")},
        {JobState::complete, QStringLiteral("complete"), QStringLiteral("Terminé")},
        {JobState::failed, QStringLiteral("failed"), QStringLiteral("Échec")},
        {JobState::cancelled, QStringLiteral("cancelled"), QStringLiteral("Annulé")},
    }};
    return table;
}

template<typename E>
const Case<E> &caseOf(E value)
{
    // Unchecked index: a value cast from a number outside the enumeration would read past the
    // table. JobState::suspended is 2 and gets the third row.
    return cases<E>()[static_cast<size_t>(value)];
}

} // namespace

// Linear search over a table of at most eight rows. For JobState, "running" gives
// JobState::running, while "Running" and the display text "En cours" both give nothing.
template<typename E>
std::optional<E> enumFromRaw(QStringView raw)
{
    for (const Case<E> &c : cases<E>()) {
        if (c.raw == raw)
            return c.value;
    }
    return std::nullopt;
}

// Builds a new list on each call, so the caller may change it freely. ReportFormat gives pdf,
// html, csv, all.
template<typename E>
QList<E> allCases()
{
    QList<E> list;
    for (const Case<E> &c : cases<E>())
        list.append(c.value);
    return list;
}

// The two explicit instantiations supply the code that the header's extern template lines promise
// to other source files; leaving an enumeration out here shows up as a link error where it is
// used. rawValue is an ordinary overload for each type.
#define RAVESK_DEFINE_ENUM_CODING(E)                                                               \
    template std::optional<E> enumFromRaw<E>(QStringView raw);                                     \
    template QList<E> allCases<E>();                                                               \
    QString rawValue(E value) { return caseOf(value).raw; }

// Kept apart from the coding macro so that it is applied only to enumerations whose tables have
// display texts. Applied to CardStatus, it would return empty strings.
#define RAVESK_DEFINE_DISPLAY_NAME(E)                                                              \
    QString displayName(E value) { return caseOf(value).display; }

// These uses must stay below the templates and tables, since instantiation needs their
// definitions. A new enumeration needs a line here as well as one in the header.
RAVESK_DEFINE_ENUM_CODING(HashAlgorithm)
RAVESK_DEFINE_ENUM_CODING(VerifyMode)
RAVESK_DEFINE_ENUM_CODING(ConflictPolicy)
RAVESK_DEFINE_ENUM_CODING(TranscodePreset)
RAVESK_DEFINE_ENUM_CODING(ReportFormat)
RAVESK_DEFINE_ENUM_CODING(ReportScope)
RAVESK_DEFINE_ENUM_CODING(CardStatus)
RAVESK_DEFINE_ENUM_CODING(FileStatus)
RAVESK_DEFINE_ENUM_CODING(ProofHow)
RAVESK_DEFINE_ENUM_CODING(ProofWhy)
RAVESK_DEFINE_ENUM_CODING(ClipFlag)
RAVESK_DEFINE_ENUM_CODING(JobKind)
RAVESK_DEFINE_ENUM_CODING(JobState)

RAVESK_DEFINE_DISPLAY_NAME(HashAlgorithm)
RAVESK_DEFINE_DISPLAY_NAME(VerifyMode)
RAVESK_DEFINE_DISPLAY_NAME(ConflictPolicy)
RAVESK_DEFINE_DISPLAY_NAME(TranscodePreset)
RAVESK_DEFINE_DISPLAY_NAME(ReportFormat)
RAVESK_DEFINE_DISPLAY_NAME(ReportScope)
RAVESK_DEFINE_DISPLAY_NAME(JobKind)
RAVESK_DEFINE_DISPLAY_NAME(JobState)

bool isSecured(FileStatus status)
{
    // Compares positions: conflictKept (2) is below mismatch (3) and counts as secured, failed (4)
    // does not.
    return status < FileStatus::mismatch;
}

bool isActive(JobState state)
{
    // suspended (2) is below complete (3), so a suspended job is still active; complete, failed
    // and cancelled are not.
    return state < JobState::complete;
}

} // namespace ravesk
