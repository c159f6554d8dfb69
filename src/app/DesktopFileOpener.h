#pragma once

#include "platform/FileOpener.h"

namespace ravesk {

// Hands a file to the application the desktop associates with it.
class DesktopFileOpener final : public FileOpener
{
public:
    void open(const QString &path) override;
};

} // namespace ravesk
