#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace ravesk {

namespace OffloadParts {
class ElidedLabel;
}

// The outcome of a sheet's last export, on one line: the error in VN::coral,
// else "<n> fichier(s) écrit(s)" in VN::lime with "Afficher", else nothing.
// An error shows in preference to the files written before it.
class WrittenStatus : public QWidget
{
    Q_OBJECT

public:
    explicit WrittenStatus(QWidget *parent = nullptr);

    void setOutcome(const std::optional<QString> &error, qsizetype written);
    // The whole text shown, however short the line makes it.
    QString text() const;
    OffloadParts::ElidedLabel *label() const { return m_text; }
    QPushButton *revealButton() const { return m_reveal; }

    static QString writtenText(qsizetype count);

Q_SIGNALS:
    // "Afficher": the written files in the file manager.
    void revealRequested();

private:
    QLabel *m_icon;
    OffloadParts::ElidedLabel *m_text;
    QPushButton *m_reveal;
};

} // namespace ravesk
