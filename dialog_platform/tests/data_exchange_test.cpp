/*
 * Checks the exchange between real Qt controls and plain fields: showing, reading, refusal of bad
 * input, silence of change signals, and number formatting. Each test builds a fresh Form, so no
 * state passes between them. The table of read_controls_data feeds read_controls, which runs once
 * for each row and compares fields, returned failure, recorded message, focus and selection.
 */
#include "dialog_platform/data_exchange.h"
#include "dialog_platform/message_sink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace dialog_platform;

// A small dialog: check box, combo, double edit, int edit with range 2..10, plain int edit,
// bound in that order.
struct Form {
    // Declared first because the controls below take it as their parent. It is also destroyed
    // last, deleting them after the exchange that points to them is gone.
    QWidget window;
    QCheckBox* check = new QCheckBox(&window);
    QComboBox* combo = new QComboBox(&window);
    QLineEdit* value = new QLineEdit(&window);
    QLineEdit* states = new QLineEdit(&window);
    QLineEdit* zoom = new QLineEdit(&window);

    int flag = 0;
    int selection = 0;
    double guess = 0.5;
    int num_states = 3;
    int zoom_from = 7;
    DataExchange exchange;

    Form() {
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w : {static_cast<QWidget*>(check), static_cast<QWidget*>(combo),
                           static_cast<QWidget*>(value), static_cast<QWidget*>(states),
                           static_cast<QWidget*>(zoom)})
            layout->addWidget(w);
        combo->addItems({"1", "2", "3"});
        // The binding order decides which fields are already stored when a read fails, and the
        // expected values in the table depend on it.
        exchange.bind_check(check, &flag)
            .bind_combo_index(combo, &selection)
            .bind_double(value, &guess)
            .bind_int(states, &num_states, 2, 10)
            .bind_int(zoom, &zoom_from);
    }
};

class DataExchangeTest : public QObject {
    Q_OBJECT
private slots:
    void show_fields_writes_every_control() {
        Form form;
        form.flag = 1;
        form.selection = 2;
        // A third has no finite decimal form, so this checks the cut at fifteen digits.
        form.guess = 1.0 / 3.0;
        form.num_states = 10;
        form.zoom_from = -4;
        form.exchange.show_fields();
        QVERIFY(form.check->isChecked());
        QCOMPARE(form.combo->currentIndex(), 2);
        QCOMPARE(form.value->text(), QString("0.333333333333333"));
        QCOMPARE(form.states->text(), QString("10"));
        QCOMPARE(form.zoom->text(), QString("-4"));
    }

    void show_fields_does_not_emit_change_signals() {
        Form form;
        QSignalSpy edited(form.value, &QLineEdit::textChanged);
        QSignalSpy selected(form.combo, &QComboBox::currentIndexChanged);
        QSignalSpy toggled(form.check, &QCheckBox::toggled);
        // All three values differ from what the new controls hold (empty text, index 0,
        // unchecked), so each control would emit a signal if it were not blocked.
        form.guess = 0.25;
        form.selection = 1;
        form.flag = 1;
        form.exchange.show_fields();
        QCOMPARE(edited.count(), 0);
        QCOMPARE(selected.count(), 0);
        QCOMPARE(toggled.count(), 0);
        // The flag must be down again after the exchange, not just the signals released.
        QVERIFY(!form.exchange.exchanging());
        form.value->setText("0.75");  // outside the exchange the window hears about it
        QCOMPARE(edited.count(), 1);
    }

    // The last three columns hold the fields expected after the read, for failing rows too.
    void read_controls_data() {
        QTest::addColumn<QString>("value_text");
        QTest::addColumn<QString>("states_text");
        QTest::addColumn<QString>("zoom_text");
        QTest::addColumn<QString>("failing");  // object name of the refused control, empty if none
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("guess");
        QTest::addColumn<int>("num_states");
        QTest::addColumn<int>("zoom_from");

        // Fields start at guess 0.5, num_states 3, zoom_from 7.
        QTest::newRow("all valid") << "0.25" << "4" << "100" << "" << "" << 0.25 << 4 << 100;
        // Spaces on either side are trimmed before parsing, for both kinds of number.
        QTest::newRow("blanks around numbers") << " 0.2 " << " 5" << "6 " << "" << "" << 0.2 << 5 << 6;
        QTest::newRow("exponent") << "2.5e-1" << "2" << "0" << "" << "" << 0.25 << 2 << 0;
        // The integer texts are valid here, yet their fields stay at 3 and 7 because reading ends
        // at the double.
        QTest::newRow("double not a number stops first")
            << "abc" << "4" << "100" << "value" << "Please enter a number." << 0.5 << 3 << 7;
        QTest::newRow("empty double") << "" << "4" << "100" << "value" << "Please enter a number." << 0.5 << 3 << 7;
        QTest::newRow("lone minus") << "-" << "4" << "100" << "value" << "Please enter a number." << 0.5 << 3 << 7;
        // This text does parse as a double; the finite check is what refuses it.
        QTest::newRow("infinity refused") << "inf" << "4" << "100" << "value" << "Please enter a number." << 0.5 << 3 << 7;
        QTest::newRow("above range keeps typed value, later field untouched")
            << "0.25" << "11" << "100" << "states" << "Please enter an integer between 2 and 10." << 0.25 << 11 << 7;
        QTest::newRow("below range")
            << "0.25" << "1" << "100" << "states" << "Please enter an integer between 2 and 10." << 0.25 << 1 << 7;
        // Unlike the range failures above, text that is no integer stores nothing, so num_states
        // stays 3.
        QTest::newRow("int with a fraction")
            << "0.25" << "2.5" << "100" << "states" << "Please enter an integer." << 0.25 << 3 << 7;
        // The number is made of digits only but exceeds the largest 32-bit int, 2147483647, so it
        // gets the same message as text.
        QTest::newRow("int overflow")
            << "0.25" << "4" << "99999999999" << "zoom" << "Please enter an integer." << 0.25 << 4 << 7;
        QTest::newRow("last field fails, earlier ones read")
            << "0.125" << "9" << "x" << "zoom" << "Please enter an integer." << 0.125 << 9 << 7;
    }

    void read_controls() {
        QFETCH(QString, value_text);
        QFETCH(QString, states_text);
        QFETCH(QString, zoom_text);
        QFETCH(QString, failing);
        QFETCH(QString, message);
        QFETCH(double, guess);
        QFETCH(int, num_states);
        QFETCH(int, zoom_from);

        Form form;
        // The names let a table row say which control it expects to be refused.
        form.value->setObjectName("value");
        form.states->setObjectName("states");
        form.zoom->setObjectName("zoom");
        // Flag and selection start at 0 in the fields, so finding 1 in both afterwards proves that
        // these controls were read.
        form.check->setChecked(true);
        form.combo->setCurrentIndex(1);
        form.value->setText(value_text);
        form.states->setText(states_text);
        form.zoom->setText(zoom_text);
        form.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form.window));

        RecordingMessageSink sink;
        const auto failure = form.exchange.read_controls(&sink);

        QCOMPARE(form.flag, 1);       // bound before every edit, always read
        QCOMPARE(form.selection, 1);
        QCOMPARE(form.guess, guess);
        QCOMPARE(form.num_states, num_states);
        QCOMPARE(form.zoom_from, zoom_from);
        if (failing.isEmpty()) {
            QVERIFY(!failure);
            QVERIFY(sink.messages.empty());
            return;
        }
        QVERIFY(failure);
        QCOMPARE(failure->control->objectName(), failing);
        QCOMPARE(failure->message, message);
        // Exactly one message, even if a later control would be refused as well.
        QCOMPARE(sink.messages.size(), std::size_t(1));
        QCOMPARE(sink.messages[0].text, message);
        QCOMPARE(sink.messages[0].control.data(), failure->control);
        // Asking the window gives the child chosen for focus even when the desktop has not made
        // the window active.
        QCOMPARE(form.window.focusWidget(), failure->control);
        auto* edit = qobject_cast<QLineEdit*>(failure->control);
        // The whole text must be selected. In the row with empty text both sides are empty, so the
        // comparison still holds.
        QCOMPARE(edit->selectedText(), edit->text());
        // A refused text must stay in its control as typed, so the user can correct it.
        QCOMPARE(edit->text(), failing == "value" ? value_text : failing == "states" ? states_text : zoom_text);
    }

    void read_without_selecting_keeps_cursor_for_typing() {
        Form form;
        // A lone minus is the usual start of a negative number: refused as it stands, but the user
        // is still typing. Were it selected, the next key would replace it.
        form.value->setText("-");
        form.value->setCursorPosition(1);
        form.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form.window));
        ReadOptions options;
        options.select_text_on_failure = false;
        // Passing no sink also shows that a failure is returned without anyone to display it.
        const auto failure = form.exchange.read_controls(nullptr, options);
        QVERIFY(failure);
        QVERIFY(!form.value->hasSelectedText());
        QCOMPARE(form.value->cursorPosition(), 1);
    }

    void read_does_not_emit_change_signals() {
        Form form;
        QSignalSpy edited(form.value, &QLineEdit::textChanged);
        form.value->setText("");
        // Drops whatever the preparation emitted, so the count below covers the read alone.
        edited.clear();
        form.exchange.read_controls();  // fails and selects the text
        QCOMPARE(edited.count(), 0);
    }

    void parse_and_format_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Not recovered exactly from fifteen digits, so the comparison below expects the shortened
        // decimal for this row.
        QTest::newRow("third") << 1.0 / 3.0 << "0.333333333333333";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative") << -1234.5 << "-1234.5";
        // The 'g' format turns to an exponent once the number needs more digits than its precision
        // of fifteen.
        QTest::newRow("large") << 1e20 << "1e+20";
    }
    void parse_and_format() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(DataExchange::format_double(value), text);
        // Parsing the expected text checks the way back; the optional is dereferenced directly
        // because every text in the table is a valid number.
        QCOMPARE(*DataExchange::parse_double(text), value == 1.0 / 3.0 ? 0.333333333333333 : value);
    }
};

// Supplies a main function with the application object that widgets need. The test class is
// declared in a source file, so the moc output has to be included after it.
QTEST_MAIN(DataExchangeTest)
#include "data_exchange_test.moc"
