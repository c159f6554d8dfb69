#include "screens/settings/WrittenStatus.h"

#include "ui/Fonts.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "screens/offload/OffloadParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace ravesk {

WrittenStatus::WrittenStatus(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_icon = new QLabel(this);
    row->addWidget(m_icon);
    // An error is a sentence, read whole on two lines beside the sheet's
    // buttons; a path too long for them is shortened in its middle, with the
    // whole text in its tooltip.
    auto *text = new OffloadParts::ElidedLabel(Qt::ElideMiddle, this);
    text->setLines(2);
    text->setFont(Fonts::text(12));
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_text = text;
    row->addWidget(m_text);
    m_reveal = VNButtonStyle{.compact = true}.button(QStringLiteral("Afficher"), this);
    m_reveal->setToolTip(QStringLiteral("Afficher les fichiers écrits dans le gestionnaire de fichiers"));
    m_reveal->setAutoDefault(false);
    connect(m_reveal, &QPushButton::clicked, this, &WrittenStatus::revealRequested);
    row->addWidget(m_reveal);
    row->addStretch(1);
    // Hidden, it still holds the room it is given: the controls beside it
    // keep their places and widths whether an outcome shows or not.
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    setVisible(false);
}

QString WrittenStatus::text() const
{
    return m_text->fullText();
}

QString WrittenStatus::writtenText(qsizetype count)
{
    return QStringLiteral("%1 fichier(s) écrit(s)").arg(count);
}

void WrittenStatus::setOutcome(const std::optional<QString> &error, qsizetype written)
{
    if (error) {
        OffloadParts::setSymbol(m_icon, QStringLiteral("xmark.octagon.fill"), VN::coral, 13);
        m_text->setFullText(*error);
        OffloadParts::setColor(m_text, VN::coral);
        m_reveal->hide();
    } else if (written > 0) {
        OffloadParts::setSymbol(m_icon, QStringLiteral("checkmark.circle.fill"), VN::lime, 13);
        m_text->setFullText(writtenText(written));
        OffloadParts::setColor(m_text, VN::lime);
        m_reveal->show();
    } else {
        m_text->setFullText(QString());
    }
    setVisible(error || written > 0);
}

} // namespace ravesk
