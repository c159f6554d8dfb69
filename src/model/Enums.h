#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Every enumeration stored in the library file. Each is persisted by its raw
// value (the enumerator's own name), matched exactly and case-sensitively on
// reading; any other text is no case. The order of the enumerators is the
// order the pickers list them in, and for FileStatus and JobState the order
// carries meaning (see isSecured and isActive).

namespace ravesk {

// Checksum of offloaded files; the raw values are also the hash element names
// of ASC MHL manifests.
enum class HashAlgorithm { xxh64, md5, sha1 };

enum class VerifyMode { readBack, sourceOnly };

enum class ConflictPolicy { keepBoth, fail };

enum class TranscodePreset { prores422, h264_1080, hevc_1080, h264_720 };

enum class ReportFormat { pdf, html, csv, all };

enum class ReportScope { day, project };

enum class CardStatus { running, verified, incomplete, failed, cancelled, interrupted };

// A status is secured exactly when it comes before mismatch.
enum class FileStatus { verified, alreadyPresent, conflictKept, mismatch, failed };

// How a job came by what it knows of one copy of a card file (CopyProof):
// it wrote the bytes and read them back, read back a copy already there,
// read it again in a re-verification, found it in a library written before
// proofs were kept (the copy was counted then, nothing was read since), or
// could not prove it (ProofWhy says why).
enum class ProofHow { copied, readBack, reverified, recorded, failed };

// Why a copy is not proven: its bytes differ from the card's checksum, its
// history records another checksum, it cannot be read, it is not there, its
// disk is not there, the card changed under the copy, or the card was
// removed before the copy could be held to it.
enum class ProofWhy { none, differs, historyDiffers, unreadable, missing, diskGone, cardChanged, cardRemoved };

enum class ClipFlag { none, circled, rejected };

enum class JobKind { backup, sourceVerify, metadata, transcode, report, reverify, copyTo };

// The first three states are the active ones.
enum class JobState { waiting, running, suspended, complete, failed, cancelled };

// The persisted text of a case.
QString rawValue(HashAlgorithm value);
QString rawValue(VerifyMode value);
QString rawValue(ConflictPolicy value);
QString rawValue(TranscodePreset value);
QString rawValue(ReportFormat value);
QString rawValue(ReportScope value);
QString rawValue(CardStatus value);
QString rawValue(FileStatus value);
QString rawValue(ProofHow value);
QString rawValue(ProofWhy value);
QString rawValue(ClipFlag value);
QString rawValue(JobKind value);
QString rawValue(JobState value);

// The French name the screens show.
QString displayName(HashAlgorithm value);
QString displayName(VerifyMode value);
QString displayName(ConflictPolicy value);
QString displayName(TranscodePreset value);
QString displayName(ReportFormat value);
QString displayName(ReportScope value);
QString displayName(JobKind value);
QString displayName(JobState value);

// The case whose raw value is exactly `raw`; none for any other text.
// Defined for every enumeration above: enumFromRaw<CardStatus>(u"verified").
template<typename E>
std::optional<E> enumFromRaw(QStringView raw);

// Every case, in declaration order.
template<typename E>
QList<E> allCases();

// verified, alreadyPresent and conflictKept.
bool isSecured(FileStatus status);

// waiting, running and suspended.
bool isActive(JobState state);

#define RAVESK_DECLARE_ENUM_CODING(E)                                                              \
    extern template std::optional<E> enumFromRaw<E>(QStringView raw);                              \
    extern template QList<E> allCases<E>();

RAVESK_DECLARE_ENUM_CODING(HashAlgorithm)
RAVESK_DECLARE_ENUM_CODING(VerifyMode)
RAVESK_DECLARE_ENUM_CODING(ConflictPolicy)
RAVESK_DECLARE_ENUM_CODING(TranscodePreset)
RAVESK_DECLARE_ENUM_CODING(ReportFormat)
RAVESK_DECLARE_ENUM_CODING(ReportScope)
RAVESK_DECLARE_ENUM_CODING(CardStatus)
RAVESK_DECLARE_ENUM_CODING(FileStatus)
RAVESK_DECLARE_ENUM_CODING(ProofHow)
RAVESK_DECLARE_ENUM_CODING(ProofWhy)
RAVESK_DECLARE_ENUM_CODING(ClipFlag)
RAVESK_DECLARE_ENUM_CODING(JobKind)
RAVESK_DECLARE_ENUM_CODING(JobState)

#undef RAVESK_DECLARE_ENUM_CODING

} // namespace ravesk
