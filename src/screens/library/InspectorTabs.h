#pragma once

#include "screens/library/Inspector.h"
#include "screens/library/InspectorEdits.h"
#include "screens/library/InspectorRules.h"

#include <QHash>
#include <QMap>

class QAbstractButton;
class QPushButton;
class QLineEdit;
class QTextEdit;
class QVBoxLayout;

namespace ravesk {

class KV;
class SegmentTabs;
class Stars;
class VNField;

// "Infos": media, camera metadata (one clip), security and card, read only.
class InfoTab : public InspectorTabView
{
    Q_OBJECT

public:
    InfoTab(LibraryStore &store, QWidget *parent = nullptr);
    void showClips(const QList<ClipRef> &refs, bool sameClips) override;

    // The "Voir les … autres champs" button, when shown.
    QPushButton *foldButton() const { return m_fold; }
    QList<InspectorGroup *> groups() const;

private:
    void rebuild();

    LibraryStore &m_store;
    QVBoxLayout *m_column;
    QList<ClipRef> m_refs;
    bool m_showAll = false;
    QPushButton *m_fold = nullptr;
};

// "Fichiers": where the first clip's copies are and whether each exists and
// is verified, the card's source and the clip's files. Whether a copy exists
// is asked of the disk on a worker at every change; a row shows no state
// until its answer comes.
class FilesTab : public InspectorTabView
{
    Q_OBJECT

public:
    FilesTab(LibraryStore &store, QWidget *parent = nullptr);
    void showClips(const QList<ClipRef> &refs, bool sameClips) override;

    struct CopyWidgets
    {
        InspectorRules::CopyRow row;
        QLabel *symbol;
        QAbstractButton *reveal;
    };
    const QList<CopyWidgets> &copies() const { return m_copies; }
    // The state a copy row shows.
    InspectorRules::CopyState state(int row) const;
    // True while an existence check runs.
    bool checking() const { return m_pending > 0; }

Q_SIGNALS:
    // The answers of a check have been shown (tests).
    void checked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void check();
    void paintStates();

    LibraryStore &m_store;
    QVBoxLayout *m_column;
    QList<ClipRef> m_refs;
    QList<CopyWidgets> m_copies;
    QHash<QString, bool> m_exists; // location → exists, from the last answer
    int m_pending = 0;
    quint64 m_generation = 0;
    static constexpr int checkTimeoutMs = 3000;
};

// "Utilisateur": scene, shot and take, rating, flag and label, comment and
// the production's custom fields, written at every keystroke to every shown
// clip. A field being typed in is not rewritten while the same clips stay
// shown.
class UserTab : public InspectorTabView
{
    Q_OBJECT

public:
    UserTab(LibraryStore &store, Navigation &nav, PlayerModel &player, QWidget *parent = nullptr);
    void showClips(const QList<ClipRef> &refs, bool sameClips) override;

    VNField *field(InspectorEdits::Text text) const;
    QTextEdit *comment() const { return m_comment; }
    VNField *customField(const QString &name) const;
    Stars *stars() const { return m_stars; }
    SegmentTabs *flags() const { return m_flags; }
    QList<QAbstractButton *> swatches() const { return m_swatches; }
    QPushButton *plusOne() const { return m_plusOne; }
    QPushButton *quickEntry() const { return m_quick; }
    QLineEdit *newField() const { return m_newField; }
    QPushButton *addButton() const { return m_add; }

private:
    void fill(bool sameClips);
    void rebuildCustomFields();
    bool typingIn(QWidget *field, bool sameClips) const;

    LibraryStore &m_store;
    Navigation &m_nav;
    InspectorEdits m_edits;
    QList<ClipRef> m_refs;
    QSet<QUuid> m_ids;
    QMap<InspectorEdits::Text, VNField *> m_fields;
    QTextEdit *m_comment;
    Stars *m_stars;
    SegmentTabs *m_flags;
    QList<QAbstractButton *> m_swatches;
    QPushButton *m_plusOne;
    QPushButton *m_quick;
    InspectorGroup *m_customGroup;
    QVBoxLayout *m_customRows;
    QList<QString> m_customNames;
    QMap<QString, VNField *> m_custom;
    QLineEdit *m_newField;
    QPushButton *m_add;
};

// "Looks": the production look the clips share, the clips' own CDL when
// they share one, and the ways to the grading page and the CDL export.
class LooksTab : public InspectorTabView
{
    Q_OBJECT

public:
    LooksTab(LibraryStore &store, Navigation &nav, PlayerModel &player, QWidget *parent = nullptr);
    void showClips(const QList<ClipRef> &refs, bool sameClips) override;

    // The choice rows, "Aucun" first; each reports whether it is selected.
    QList<QAbstractButton *> choices() const { return m_choices; }
    QWidget *cdlGroup() const { return m_cdl; }

private:
    void rebuild();

    LibraryStore &m_store;
    InspectorEdits m_edits;
    QVBoxLayout *m_column;
    QList<ClipRef> m_refs;
    QList<QAbstractButton *> m_choices;
    QWidget *m_cdl = nullptr;
};

} // namespace ravesk
