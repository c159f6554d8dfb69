#pragma once

#include <QWidget>

namespace ravesk {

class AppLog;
class ToastCenter;

// Every shared control of the design system in each of its states, on one
// page, for looking at them (scripts/gallery, screenshots) and for the
// pixel and accessibility probes. Controls the probes look at carry object
// names ("meterHalf", "ringHalf", …). The countdown rings run on a fixed
// clock so the page is the same at every run.
class Gallery : public QWidget
{
    Q_OBJECT

public:
    Gallery(AppLog &log, ToastCenter &toasts, QWidget *parent = nullptr);
};

} // namespace ravesk
