#pragma once

#include "ui/VN.h"

#include <QFont>
#include <QMetaType>
#include <QString>

#include <optional>

class QPushButton;
class QWidget;

namespace ravesk {

// The look of nearly every push button of the application. The button stays
// a QPushButton: its click, its default (Return) and cancel (Escape) roles in
// dialogs, its keyboard focus and its accessibility are Qt's own; only the
// drawing and the size change.
//
//   auto *start = VNButtonStyle{.prominent = true, .tint = VN::lime}.button("Démarrer");
//   VNButtonStyle{.compact = true}.applyTo(existingButton);
//
// The looks: prominent = filled with the tint, semibold, no border (text
// VN::bg on lime, text or amber tints, white on any other); destructive (not
// prominent) = coral text; plain = VN::cardHover fill, VN::strokeStrong
// border, VN::text. Opacity 0.4 when disabled (the button or any parent), and
// opacity 0.75 while pressed. No hover effect.
struct VNButtonStyle
{
    bool prominent = false;
    bool destructive = false;
    bool compact = false;
    QColor tint = VN::select;

    // The rules, without painting.
    QColor textColor() const;
    QColor fill() const;
    QColor border() const; // clear when prominent
    int fontPixelSize() const; // 11 compact, 12 otherwise
    QFont::Weight fontWeight() const;
    int horizontalInset() const; // 8 compact, 12 otherwise, each side
    int minimumHeight() const; // 20 compact, 24 otherwise
    static constexpr qreal cornerRadius = 6;
    static qreal opacity(bool enabled, bool pressed);
    QFont font() const;

    // Gives `button` this look (and its font). Calling it again replaces the
    // look.
    void applyTo(QPushButton *button) const;
    // A new push button with this look.
    QPushButton *button(const QString &text, QWidget *parent = nullptr) const;

    // The look given to `button`, if any.
    static std::optional<VNButtonStyle> of(const QPushButton *button);

    bool operator==(const VNButtonStyle &) const = default;
};

} // namespace ravesk

Q_DECLARE_METATYPE(ravesk::VNButtonStyle)
