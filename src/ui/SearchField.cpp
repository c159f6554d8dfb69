/*
 * A search box whose text belongs to Navigation rather than to the widget. Typing is passed to
 * setSearch(), and searchChanged brings the stored text back through showSearch(), which updates
 * the line edit and the clear button. The clear button only empties the stored search and relies
 * on that signal to empty the field.
 */
#include "ui/SearchField.h"

#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "ui/VN.h"
#include "model/Navigation.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace ravesk {

SearchField::SearchField(Navigation &nav, QWidget *parent) : QWidget(parent), m_nav(nav)
{
    // The size is fixed because paintEvent() places the magnifier by constants: 7 px of padding,
    // 10 of icon and 5 of gap make the left margin of 22.
    setFixedSize(200, 20);
    auto *row = new QHBoxLayout(this);
    // The magnifier is painted in the first 10 px after the padding.
    row->setContentsMargins(7 + 10 + 5, 0, 7, 0);
    row->setSpacing(5);

    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(QStringLiteral("Rechercher"));
    m_edit->setAccessibleName(QStringLiteral("Rechercher"));
    m_edit->setFont(Fonts::text(11));
    QPalette pal = m_edit->palette();
    // A clear base lets the box painted by the parent show through.
    pal.setColor(QPalette::Base, VN::clear);
    pal.setColor(QPalette::Text, VN::text);
    pal.setColor(QPalette::PlaceholderText, VN::text3);
    m_edit->setPalette(pal);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    row->addWidget(m_edit, 1);
    DarkStyle::showFocus(this, m_edit);

    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), VN::text3, 10));
    m_clear->setIconSize(QSize(10, 10));
    m_clear->setFixedSize(12, 12);
    m_clear->setCursor(Qt::ArrowCursor);
    m_clear->setAccessibleName(QStringLiteral("Effacer la recherche"));
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    DarkStyle::showFocus(m_clear);
    row->addWidget(m_clear);

    // textEdited is sent for the user's edits but not for setText(), so showSearch() cannot loop
    // back into setSearch().
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_nav.setSearch(text);
        m_clear->setVisible(!text.isEmpty());
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_nav.setSearch(QString()); });
    connect(&nav, &Navigation::searchChanged, this, &SearchField::showSearch);
    // Takes over a search already set; it needs both child widgets to exist.
    showSearch();
}

void SearchField::showSearch()
{
    // setText() moves the cursor to the end, so it is skipped when the text already matches, as
    // after typing in mid-word.
    if (m_edit->text() != m_nav.search())
        m_edit->setText(m_nav.search());
    m_clear->setVisible(!m_nav.search().isEmpty());
}

void SearchField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Painting::roundedBox(p, QRectF(rect()), 5, VN::well, VN::stroke);
    Icons::paint(p, QRectF(7, 0, 10, height()), QStringLiteral("magnifyingglass"), VN::text3, 10);
}

} // namespace ravesk
