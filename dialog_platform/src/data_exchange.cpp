/*
 * Copies values between controls and the variables bound to them, in both directions. Each bind
 * call appends a control with one closure that reads it and one that shows the field;
 * read_controls and show_fields run these in binding order. Reading stops at the first refused
 * control, so fields bound earlier are already updated and later ones keep their old values. The
 * bindings hold raw pointers, so controls and fields must outlive every exchange.
 */
#include "dialog_platform/data_exchange.h"

#include "dialog_platform/message_sink.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <cmath>

namespace dialog_platform {

namespace {

const QString kNotAnInteger = QStringLiteral("Please enter an integer.");
const QString kNotANumber = QStringLiteral("Please enter a number.");

// Restores the flag even if a binding throws.
class ExchangeGuard {
public:
    // The destructor sets false, not the earlier value, so one exchange must not be started inside
    // another.
    explicit ExchangeGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~ExchangeGuard() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace

// Fifteen significant digits hide binary noise, so 0.1 shows as 0.1, but the text may not give
// back the exact value: 1.0 / 3.0 becomes 0.333333333333333.
QString DataExchange::format_double(double value) { return QString::number(value, 'g', 15); }

std::optional<double> DataExchange::parse_double(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int> DataExchange::parse_int(const QString& text) {
    bool ok = false;
    // With base 10 fixed, "010" is ten and "0x10" is refused. A fraction or a number beyond the
    // range of int also clears ok.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

DataExchange& DataExchange::bind_int(QLineEdit* edit, int* field) {
    bindings_.push_back({edit,
                         [edit, field]() -> std::optional<QString> {
                             const auto value = parse_int(edit->text());
                             // Text that does not parse leaves the field as it was.
                             if (!value) return kNotAnInteger;
                             *field = *value;
                             return std::nullopt;
                         },
                         [edit, field] { edit->setText(QString::number(*field)); }});
    return *this;
}

DataExchange& DataExchange::bind_int(QLineEdit* edit, int* field, int min, int max) {
    bindings_.push_back({edit,
                         [edit, field, min, max]() -> std::optional<QString> {
                             const auto value = parse_int(edit->text());
                             if (!value) return kNotAnInteger;
                             *field = *value;  // stored before the range check, as users of it expect
                             // Both bounds are allowed. With 2 to 10, the text 11 leaves 11 in the
                             // field and still reports a failure, so the field may be out of range
                             // after a failed read.
                             if (*value < min || *value > max)
                                 return QStringLiteral("Please enter an integer between %1 and %2.")
                                     .arg(min)
                                     .arg(max);
                             return std::nullopt;
                         },
                         [edit, field] { edit->setText(QString::number(*field)); }});
    return *this;
}

DataExchange& DataExchange::bind_double(QLineEdit* edit, double* field) {
    bindings_.push_back({edit,
                         [edit, field]() -> std::optional<QString> {
                             const auto value = parse_double(edit->text());
                             if (!value) return kNotANumber;
                             *field = *value;
                             return std::nullopt;
                         },
                         [edit, field] { edit->setText(format_double(*field)); }});
    return *this;
}

// Any nonzero field shows as checked but reads back as 1, so a 5 does not survive a round trip.
DataExchange& DataExchange::bind_check(QAbstractButton* box, int* field) {
    bindings_.push_back({box,
                         [box, field]() -> std::optional<QString> {
                             *field = box->isChecked() ? 1 : 0;
                             return std::nullopt;
                         },
                         [box, field] { box->setChecked(*field != 0); }});
    return *this;
}

DataExchange& DataExchange::bind_check(QAbstractButton* box, bool* field) {
    bindings_.push_back({box,
                         [box, field]() -> std::optional<QString> {
                             *field = box->isChecked();
                             return std::nullopt;
                         },
                         [box, field] { box->setChecked(*field); }});
    return *this;
}

DataExchange& DataExchange::bind_combo_index(QComboBox* combo, int* field) {
    bindings_.push_back({combo,
                         [combo, field]() -> std::optional<QString> {
                             *field = combo->currentIndex();
                             return std::nullopt;
                         },
                         [combo, field] {
                             // An index outside the items selects nothing, and the next read then
                             // stores -1. With three items, 2 is the last valid index; the items
                             // must therefore be added before show_fields runs.
                             combo->setCurrentIndex(*field >= 0 && *field < combo->count() ? *field : -1);
                         }});
    return *this;
}

std::optional<ExchangeFailure> DataExchange::read_controls(MessageSink* sink, ReadOptions options) {
    ExchangeGuard guard(exchanging_);
    for (const Binding& binding : bindings_) {
        // Stays in force until the end of this pass, so selecting the refused text is silent as
        // well.
        const QSignalBlocker blocker(binding.control);
        const std::optional<QString> message = binding.read();
        if (!message) continue;

        // Focus and selection are set before the message goes out, so they are in place when a
        // modal box closes.
        if (options.focus_on_failure) binding.control->setFocus(Qt::OtherFocusReason);
        if (options.select_text_on_failure) {
            if (auto* edit = qobject_cast<QLineEdit*>(binding.control)) edit->selectAll();
        }
        ExchangeFailure failure{binding.control, *message};
        // The sink is optional; without one the caller learns of the refusal from the returned
        // failure alone.
        if (sink) sink->show({MessageKind::Warning, options.message_title, failure.message, binding.control});
        return failure;
    }
    return std::nullopt;
}

void DataExchange::show_fields() {
    ExchangeGuard guard(exchanging_);
    for (const Binding& binding : bindings_) {
        const QSignalBlocker blocker(binding.control);
        binding.show();
    }
}

}  // namespace dialog_platform
