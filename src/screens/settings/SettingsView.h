#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace ravesk {

class ElidedLabel;
class StationSettingsModel;
struct ShellContext;

// The station settings, the content of the settings window: block size,
// ejection, end sound and thumbnails; the ignored file-name patterns; the
// reports folder. Every control writes the station's preferences at once.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsView(StationSettingsModel *model, QWidget *parent = nullptr);

    static QWidget *make(const ShellContext &context, QWidget *parent);

    StationSettingsModel &model() const { return *m_model; }
    QComboBox *bufferPicker() const { return m_buffer; }
    QCheckBox *ejectToggle() const { return m_eject; }
    QCheckBox *soundsToggle() const { return m_sounds; }
    QCheckBox *thumbnailsToggle() const { return m_thumbnails; }
    QPlainTextEdit *ignoreEditor() const { return m_ignore; }
    QPushButton *defaultsButton() const { return m_defaults; }
    QPushButton *changeFolderButton() const { return m_change; }
    ElidedLabel *folderLabel() const { return m_folder; }

private:
    void refresh();

    StationSettingsModel *m_model;
    QComboBox *m_buffer;
    QCheckBox *m_eject;
    QCheckBox *m_sounds;
    QCheckBox *m_thumbnails;
    QPlainTextEdit *m_ignore;
    QPushButton *m_defaults;
    ElidedLabel *m_folder;
    QPushButton *m_change;
};

} // namespace ravesk
