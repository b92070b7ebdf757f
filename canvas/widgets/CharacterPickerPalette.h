#pragma once
#include <QWidget>
#include <functional>

class CharacterPicker;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// The floating symbol palette over a CharacterPicker: the set table, the symbol grid and the Edit
// field. The note owns both and shows the palette. Main thread.
class CharacterPickerPalette : public QWidget
{
    Q_OBJECT
public:
    explicit CharacterPickerPalette(CharacterPicker &picker, QWidget *parent = nullptr);

    // Shows an informative message; a modal message box unless replaced (tests).
    void setAlertHandler(std::function<void(const QString &)> handler) { m_alert = std::move(handler); }

    QListWidget *setTable() const { return m_sets; }
    QListWidget *symbolGrid() const { return m_grid; }
    QLineEdit *editField() const { return m_edit; }

    // Shows the set at `row` in the grid and the Edit field.
    void showRow(int row);
    // Return in the Edit field: the field's text becomes the selected set's symbols.
    void addToMap();

private:
    void onSetRenamed(QListWidgetItem *item);
    void alert(const QString &message);

    CharacterPicker &m_picker;
    QListWidget *m_sets;
    QListWidget *m_grid;
    QLineEdit *m_edit;
    std::function<void(const QString &)> m_alert;
    bool m_filling = false;
};
