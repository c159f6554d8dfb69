#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace ravesk {

class Navigation;

// The sub-bar's search: a magnifier, the field ("Rechercher") and, while
// something is typed, a button that empties it. Every keystroke goes to the
// navigation's search at once; a search changed elsewhere shows here without
// disturbing the typing.
class SearchField : public QWidget
{
    Q_OBJECT

public:
    explicit SearchField(Navigation &nav, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *clearButton() const { return m_clear; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showSearch();

    Navigation &m_nav;
    QLineEdit *m_edit;
    QToolButton *m_clear;
};

} // namespace ravesk
