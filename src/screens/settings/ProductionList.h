#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ravesk {

class ElidedLabel;

class LibraryStore;
class Navigation;
class ProductionListModel;
class ProductionRow;

// The column of every production: the current one marked, "plus" for a new
// one, a click to open one, and the menu that asks for a deletion.
class ProductionList : public QWidget
{
    Q_OBJECT
public:
    ProductionList(LibraryStore *store, Navigation *nav, QWidget *parent = nullptr);
    ProductionListModel *model() const { return m_model; }
    QList<ProductionRow *> rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void refresh();

    ProductionListModel *m_model;
    QVBoxLayout *m_rowsLayout;
    QList<ProductionRow *> m_rows;
};

// One production of the list: a click anywhere but on its menu opens it;
// screen readers hear its name and whether it is the current one (checked).
class ProductionRow : public QAbstractButton
{
    Q_OBJECT
public:
    ProductionRow(ProductionListModel *model, int row, QWidget *parent = nullptr);
    void refresh();
    bool isCurrent() const { return m_current; }
    QString name() const;
    QString summary() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QUuid id() const;
    // The rows of the list shown, this one among them, in their order.
    QList<ProductionRow *> siblings() const;

    ProductionListModel *m_model;
    int m_row;
    bool m_current = false;
    ElidedLabel *m_name;
    ElidedLabel *m_company;
    QLabel *m_summary;
};

} // namespace ravesk
