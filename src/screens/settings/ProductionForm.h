#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace ravesk {

class LibraryStore;
class Navigation;
class VNField;
class ElidedLabel;

// The identity and crew of the current production, its current day with
// "Nouveau jour", the signature its DIT fields make, and the way on to the
// offload sheet. Every keystroke is written to the production at once.
class ProductionForm : public QWidget
{
    Q_OBJECT
public:
    ProductionForm(LibraryStore *store, Navigation *nav, bool showsList, std::function<void()> onOpen,
                   QWidget *parent = nullptr);

    VNField *field(const QString &title) const;
    QString signatureText() const;
    QColor signatureColor() const;
    QString fact(const QString &label) const;

private:
    void refresh();

    LibraryStore *m_store;
    QList<VNField *> m_fields;
    QList<QLabel *> m_facts; // Jour, Date, Cartes, Volume
    ElidedLabel *m_signature;
};

} // namespace ravesk
