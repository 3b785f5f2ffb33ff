#pragma once
// Binds a dialog's controls to its fields and copies values between them, over all bindings in the
// order they were declared: "read the controls" (control to field, converting and validating) and
// "show the fields" (field to control). Reading stops at the first control that fails, leaves the
// fields before it with their new values and the fields after it untouched, reports the failure and
// puts the focus on that control. While either direction runs, the bound controls' signals are
// blocked, so a window's change handlers only ever see the user's own edits.
//
// Not a model/view layer: the fields are plain members owned by the window.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QWidget;

namespace dialog_platform {

class MessageSink;

struct ExchangeFailure {
    QWidget* control = nullptr;   // the control whose value was refused
    QString message;              // what the user is told, e.g. "Please enter a number."
};

struct ReadOptions {
    bool focus_on_failure = true;        // put the focus on the refused control
    bool select_text_on_failure = true;  // select an edit's text; off while the user is typing in it
    QString message_title;               // caption handed to the sink with the failure
};

class DataExchange {
public:
    // An int edit; with a range, the typed number is stored first and then checked (inclusive),
    // so a field holds an out-of-range value after a failed range check.
    DataExchange& bind_int(QLineEdit* edit, int* field);
    DataExchange& bind_int(QLineEdit* edit, int* field, int min, int max);
    DataExchange& bind_double(QLineEdit* edit, double* field);   // shown with 15 significant digits
    DataExchange& bind_check(QAbstractButton* box, int* field);  // ticked = 1, clear = 0
    DataExchange& bind_check(QAbstractButton* box, bool* field);
    DataExchange& bind_combo_index(QComboBox* combo, int* field); // selected position, -1 for none

    // Control to field with validation. Returns the first failure (also sent to sink when given).
    std::optional<ExchangeFailure> read_controls(MessageSink* sink = nullptr, ReadOptions options = {});
    // Field to control.
    void show_fields();

    // True while read_controls() or show_fields() runs.
    bool exchanging() const { return exchanging_; }

    static QString format_double(double value);
    static std::optional<double> parse_double(const QString& text);  // finite numbers only
    static std::optional<int> parse_int(const QString& text);

private:
    struct Binding {
        QWidget* control;
        std::function<std::optional<QString>()> read;  // returns the failure message, if any
        std::function<void()> show;
    };
    std::vector<Binding> bindings_;
    bool exchanging_ = false;
};

}  // namespace dialog_platform
